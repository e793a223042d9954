-- Shipped content of the company database. Records and settings start empty.
INSERT INTO fav(id,name,parentid,imageindex) VALUES(1,'我的客户',0,1);
INSERT INTO fav(id,name,parentid,imageindex) VALUES(2,'重点客户',1,3);
INSERT INTO fav(id,name,parentid,imageindex) VALUES(3,'潜在客户',1,3);
INSERT INTO fav(id,name,parentid,imageindex) VALUES(4,'合作伙伴',0,1);
INSERT INTO fav(id,name,parentid,imageindex) VALUES(5,'供应商',4,3);
INSERT INTO mailmb(title,body) VALUES('COMPANY_NAME 合作洽谈','LINKNAME 您好：

我们在网上看到贵公司（COMPANY_NAME）的信息，希望能与贵公司建立业务联系。
如有需要，请回复本邮件或来电洽谈。

此致
敬礼');
