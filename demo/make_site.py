#!/usr/bin/env python3
"""Writes the demo directory site under demo/site/ and the records a harvest must find in
demo/expected.tsv.

The site is invented: a small business directory with three trade sections. Each section has
numbered list pages (list_1.htm ... list_N.htm) linking to detail pages under detail/. Most detail
pages describe one company; some describe the member companies of an industrial park, several
companies on one page in the same card layout. From page 2 on, every list page repeats the last
two entries of the page before it, and every list page carries a "recommended" box with links of
page 1, so the same links turn up on several list pages.

Pages are GBK encoded. The content is deterministic: a fixed linear congruential generator drives
every choice, so running the script again gives byte-identical files.

expected.tsv (UTF-8) holds one line per company, in the column order of `torvane-cli company`:
name, telephone, fax, address, postcode, contact, position, mobile, business scope, e-mail,
homepage, introduction, source address, engine id, extra 1 ... extra 8; the values are written
as the field templates of the demo engines cut them (tags removed and lower-cased where a cell
holds a link or a line break).

Usage: python3 demo/make_site.py   (from anywhere; writes next to this script)
"""

import os
import re
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")
BASE = "http://127.0.0.1:18080"
PER_PAGE = 20
REPEAT = 2          # entries of the previous list page shown again at the top of the next
RECOMMENDED = 4     # links of page 1 shown in the side box of every list page


class Lcg:
    """64-bit linear congruential generator; stable across interpreter versions."""

    def __init__(self, seed):
        self.x = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.x = (self.x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return self.x >> 33

    def below(self, n):
        return self.next() % n

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def chance(self, percent):
        return self.below(100) < percent

    def sample(self, seq, k):
        pool = list(seq)
        out = []
        for _ in range(min(k, len(pool))):
            out.append(pool.pop(self.below(len(pool))))
        return out


# City, area code, postcode prefix (first three digits), districts.
CITIES = [
    ("北京", "010", "100", ["朝阳区", "海淀区", "丰台区", "大兴区", "通州区"]),
    ("上海", "021", "200", ["浦东新区", "闵行区", "嘉定区", "松江区", "宝山区"]),
    ("天津", "022", "300", ["滨海新区", "西青区", "北辰区", "武清区"]),
    ("重庆", "023", "400", ["渝北区", "九龙坡区", "江北区", "沙坪坝区"]),
    ("广州", "020", "510", ["白云区", "番禺区", "天河区", "花都区", "黄埔区"]),
    ("深圳", "0755", "518", ["宝安区", "龙岗区", "南山区", "光明区", "龙华区"]),
    ("东莞", "0769", "523", ["长安镇", "虎门镇", "厚街镇", "塘厦镇", "常平镇"]),
    ("佛山", "0757", "528", ["顺德区", "南海区", "禅城区", "三水区"]),
    ("杭州", "0571", "310", ["余杭区", "萧山区", "滨江区", "西湖区"]),
    ("宁波", "0574", "315", ["鄞州区", "北仑区", "镇海区", "慈溪市"]),
    ("温州", "0577", "325", ["瓯海区", "龙湾区", "乐清市", "瑞安市"]),
    ("苏州", "0512", "215", ["吴中区", "相城区", "工业园区", "昆山市", "吴江区"]),
    ("无锡", "0510", "214", ["新吴区", "惠山区", "锡山区", "江阴市"]),
    ("常州", "0519", "213", ["武进区", "新北区", "钟楼区"]),
    ("南京", "025", "210", ["江宁区", "浦口区", "栖霞区", "六合区"]),
    ("青岛", "0532", "266", ["城阳区", "黄岛区", "即墨区", "李沧区"]),
    ("济南", "0531", "250", ["历城区", "槐荫区", "章丘区", "天桥区"]),
    ("沈阳", "024", "110", ["铁西区", "浑南区", "大东区", "于洪区"]),
    ("大连", "0411", "116", ["甘井子区", "金州区", "沙河口区"]),
    ("武汉", "027", "430", ["东西湖区", "汉阳区", "江夏区", "洪山区"]),
    ("长沙", "0731", "410", ["雨花区", "岳麓区", "开福区", "长沙县"]),
    ("成都", "028", "610", ["武侯区", "新都区", "郫都区", "双流区", "龙泉驿区"]),
    ("西安", "029", "710", ["雁塔区", "未央区", "长安区", "高陵区"]),
    ("郑州", "0371", "450", ["金水区", "中原区", "管城回族区", "二七区"]),
    ("石家庄", "0311", "050", ["裕华区", "长安区", "藁城区", "鹿泉区"]),
    ("合肥", "0551", "230", ["蜀山区", "包河区", "瑶海区", "肥西县"]),
    ("福州", "0591", "350", ["仓山区", "晋安区", "马尾区", "闽侯县"]),
    ("厦门", "0592", "361", ["湖里区", "集美区", "海沧区", "同安区"]),
    ("泉州", "0595", "362", ["丰泽区", "晋江市", "石狮市", "南安市"]),
    ("昆明", "0871", "650", ["官渡区", "五华区", "呈贡区", "盘龙区"]),
]

ROADS = ["人民路", "建设路", "解放大道", "中山路", "工业大道", "科技路", "创业路", "长江路",
         "黄河路", "新华路", "东风路", "迎宾大道", "金桥路", "兴业路", "环城北路", "园区大道",
         "学府路", "朝阳路", "沿江路", "富民路"]

# Word pairs of the shop names with their romanised forms (used in e-mail and homepage names).
BRAND_FIRST = [("恒", "heng"), ("华", "hua"), ("宏", "hong"), ("鑫", "xin"), ("永", "yong"),
               ("瑞", "rui"), ("金", "jin"), ("天", "tian"), ("博", "bo"), ("正", "zheng"),
               ("中", "zhong"), ("东", "dong"), ("新", "xin"), ("富", "fu"), ("德", "de"),
               ("万", "wan"), ("隆", "long"), ("盛", "sheng"), ("兴", "xing"), ("荣", "rong"),
               ("佳", "jia"), ("信", "xin"), ("通", "tong"), ("泰", "tai"), ("安", "an"),
               ("康", "kang"), ("明", "ming"), ("凯", "kai"), ("海", "hai"), ("志", "zhi")]
BRAND_SECOND = [("达", "da"), ("通", "tong"), ("远", "yuan"), ("源", "yuan"), ("固", "gu"),
                ("丰", "feng"), ("鼎", "ding"), ("力", "li"), ("锐", "rui"), ("昌", "chang"),
                ("发", "fa"), ("业", "ye"), ("辉", "hui"), ("宇", "yu"), ("创", "chuang"),
                ("联", "lian"), ("诚", "cheng"), ("顺", "shun"), ("威", "wei"), ("邦", "bang"),
                ("捷", "jie"), ("科", "ke"), ("奥", "ao"), ("嘉", "jia"), ("晟", "sheng")]

SURNAMES = list("张王李赵刘陈杨黄周吴徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于"
                "蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦方白邹孟熊秦邱江尹薛段雷"
                "侯龙史陶黎贺顾毛郝龚邵万钱严武戴莫孔向汤")
GIVEN = ["伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛",
         "明", "超", "秀英", "霞", "平", "刚", "桂英", "建华", "志强", "国庆", "海燕", "晓东",
         "文杰", "春梅", "立新", "红梅", "建国", "永刚", "思远", "雪梅", "俊峰", "德明", "玉兰",
         "振华", "晓燕"]
POSITIONS = ["总经理", "销售经理", "业务经理", "采购主管", "厂长", "董事长", "外贸部经理",
             "市场部主任", "销售代表", "办公室主任", "副总经理", "客服主管"]
SUFFIXES = ["有限公司", "有限公司", "有限公司", "有限责任公司", "股份有限公司", "厂",
            "实业有限公司", "（集团）有限公司"]
KINDS = ["有限责任公司（自然人投资或控股）", "股份有限公司", "私营独资企业", "有限责任公司（法人独资）",
         "中外合资经营企业", "个体工商户"]
CAPITALS = ["50万元", "100万元", "200万元", "300万元", "500万元", "800万元", "1000万元", "2000万元",
            "3000万元", "5000万元"]
MAIL_HOSTS = ["163.com", "126.com", "qq.com", "sina.com", "yahoo.cn", "sohu.com"]

SECTIONS = [
    {
        "dir": "jixie", "title": "机械设备", "engine": 901, "first_id": 10001, "pages": 10,
        "trades": [("机械制造", "jx", ["数控车床", "加工中心", "冲床", "折弯机", "剪板机", "钻床"]),
                   ("液压设备", "yy", ["液压缸", "液压泵站", "油缸", "液压阀", "液压系统"]),
                   ("精密模具", "mj", ["注塑模具", "冲压模具", "压铸模具", "模架", "模具配件"]),
                   ("轴承", "zc", ["深沟球轴承", "圆锥滚子轴承", "关节轴承", "直线轴承", "轴承座"]),
                   ("阀门", "fm", ["闸阀", "球阀", "蝶阀", "截止阀", "止回阀", "调节阀"]),
                   ("泵业", "bengye", ["离心泵", "潜水泵", "化工泵", "管道泵", "自吸泵"]),
                   ("起重设备", "qz", ["电动葫芦", "桥式起重机", "门式起重机", "手拉葫芦", "吊具"]),
                   ("包装机械", "bz", ["封口机", "灌装机", "贴标机", "打包机", "缠绕机"])],
        "park": "机械产业园",
    },
    {
        "dir": "dianzi", "title": "电子电工", "engine": 902, "first_id": 20001, "pages": 8,
        "trades": [("电子科技", "dz", ["电路板", "贴片加工", "电子元件", "单片机开发板", "线束"]),
                   ("电器", "dq", ["低压电器", "断路器", "接触器", "继电器", "配电箱"]),
                   ("电线电缆", "dl", ["电力电缆", "控制电缆", "通信电缆", "护套线", "光缆"]),
                   ("光电", "gd", ["LED灯珠", "LED显示屏", "光电开关", "红外传感器", "激光模组"]),
                   ("开关电源", "dy", ["开关电源", "稳压电源", "UPS电源", "适配器", "充电器"]),
                   ("照明电器", "zm", ["LED路灯", "工矿灯", "投光灯", "面板灯", "应急灯"]),
                   ("自动化", "zdh", ["PLC控制柜", "变频器", "伺服电机", "触摸屏", "工控机"])],
        "park": "电子信息产业园",
    },
    {
        "dir": "fangzhi", "title": "纺织服装", "engine": 903, "first_id": 30001, "pages": 6,
        "trades": [("纺织", "fz", ["棉纱", "涤纶面料", "牛仔布", "帆布", "无纺布"]),
                   ("服饰", "fs", ["T恤", "衬衫", "休闲裤", "夹克", "羽绒服"]),
                   ("制衣", "zy", ["工作服", "校服", "职业装", "防静电服", "围裙"]),
                   ("针织", "zz", ["针织内衣", "毛衫", "袜子", "针织面料", "运动服"]),
                   ("印染", "yr", ["染色加工", "数码印花", "活性印花", "后整理", "水洗加工"]),
                   ("家纺", "jf", ["床上用品", "毛巾", "窗帘", "靠垫", "蚕丝被"]),
                   ("鞋业", "xy", ["运动鞋", "皮鞋", "劳保鞋", "拖鞋", "童鞋"])],
        "park": "纺织服装城",
    },
]

SITE_NAME = "兴商企业名录网"


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def clean_tagged(text):
    """What the field clean-up makes of a cell that holds tags: tags removed, ASCII letters
    lower-cased, entities decoded, blanks trimmed and collapsed."""
    text = re.sub(r"<[^>]*>", "", text)
    text = "".join(c.lower() if "A" <= c <= "Z" else c for c in text)
    text = text.replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").strip()
    text = text.replace("&nbsp;", " ")
    text = re.sub(" +", " ", text)
    return text.strip()


class Names:
    def __init__(self):
        self.used = set()

    def company(self, rnd, city, trade):
        for _ in range(1000):
            first = rnd.pick(BRAND_FIRST)
            second = rnd.pick(BRAND_SECOND)
            if first[0] == second[0]:
                continue
            suffix = rnd.pick(SUFFIXES)
            place = city[0]
            name = place + first[0] + second[0] + trade[0] + suffix
            if name not in self.used:
                self.used.add(name)
                return name, first[1] + second[1]
        raise RuntimeError("no free company name")


def phone(rnd, area):
    digits = 8 if len(area) == 3 or rnd.chance(60) else 7
    first = str(2 + rnd.below(7))
    rest = "".join(str(rnd.below(10)) for _ in range(digits - 1))
    return area + "-" + first + rest


def mobile(rnd):
    prefix = rnd.pick(["130", "131", "133", "135", "136", "137", "138", "139", "150", "151", "152",
                       "158", "159", "177", "180", "186", "187", "188", "189"])
    return prefix + "".join(str(rnd.below(10)) for _ in range(8))


def make_company(rnd, names, section, record_id):
    city = rnd.pick(CITIES)
    trade = rnd.pick(section["trades"])
    name, roman = names.company(rnd, city, trade)
    c = {"id": record_id, "name": name}
    surname = rnd.pick(SURNAMES)
    if rnd.chance(15):
        c["lxr"] = surname + rnd.pick(["先生", "女士", "经理"])
    else:
        c["lxr"] = surname + rnd.pick(GIVEN)
    c["zw"] = "" if rnd.chance(10) else rnd.pick(POSITIONS)
    tel = phone(rnd, city[1])
    if rnd.chance(20):
        tel += " " + phone(rnd, city[1])
    elif rnd.chance(10):
        tel += "转" + str(800 + rnd.below(200))
    c["tel"] = tel
    c["fax"] = "" if rnd.chance(30) else phone(rnd, city[1])
    c["mobile"] = "" if rnd.chance(25) else mobile(rnd)
    district = rnd.pick(city[3])
    c["city"] = city[0]
    c["address"] = city[0] + "市" + district + rnd.pick(ROADS) + str(1 + rnd.below(999)) + "号"
    if rnd.chance(30):
        c["address"] += str(1 + rnd.below(12)) + "栋" + str(101 + rnd.below(5) * 100 + rnd.below(20)) + "室"
    c["postcode"] = city[2] + "%03d" % (rnd.below(10) * 100 + rnd.below(2) * 10)
    domain = roman + trade[1] + rnd.pick([".com", ".com.cn", ".cn", ".net"])
    if rnd.chance(35):
        c["email"] = roman + str(rnd.below(9000) + 1000) + "@" + rnd.pick(MAIL_HOSTS)
        c["url"] = "" if rnd.chance(50) else "http://www." + domain
    else:
        c["email"] = rnd.pick(["sales", "info", "service", "market", roman]) + "@" + domain
        c["url"] = "http://www." + domain
    products = rnd.sample(trade[2], 3 + rnd.below(3))
    c["jyfw"] = "、".join(products)
    year = 1988 + rnd.below(35)
    staff = rnd.pick(["50余", "80多", "100余", "200多", "300余", "500多", "近千"])
    c["jj_html"] = (
        "%s成立于%d年，位于%s%s，现有员工%s人，专业生产%s等产品。" % (name, year, city[0], district, staff,
                                                          "、".join(products[:2]))
        + "<br>"
        + rnd.pick(["公司已通过ISO9001质量管理体系认证，", "公司拥有完善的检测设备和售后服务体系，",
                    "产品远销欧美及东南亚等地区，", "公司坚持以质量求生存、以信誉求发展，"])
        + rnd.pick(["欢迎新老客户来电洽谈。", "竭诚为您提供优质的产品和服务。",
                    "期待与您携手合作，共创辉煌。", "热忱欢迎各界朋友莅临指导。"]))
    c["cs1"] = rnd.pick(CAPITALS)
    if name.endswith("股份有限公司"):
        c["cs2"] = "股份有限公司"
    elif name.endswith("厂"):
        c["cs2"] = rnd.pick(["私营独资企业", "个体工商户"])
    else:
        c["cs2"] = rnd.pick([KINDS[0], KINDS[3], KINDS[4]])
    return c


def card_html(c):
    email = '<a href="mailto:%s">%s</a>' % (c["email"], c["email"]) if c["email"] else ""
    url = '<a href="%s" target="_blank">%s</a>' % (c["url"], c["url"]) if c["url"] else ""
    rows = [
        ("公司名称", esc(c["name"])),
        ("联系人", esc(c["lxr"])),
        ("职务", esc(c["zw"])),
        ("电话", esc(c["tel"])),
        ("传真", esc(c["fax"])),
        ("手机", esc(c["mobile"])),
        ("地址", esc(c["address"])),
        ("邮编", esc(c["postcode"])),
        ("电子邮件", email),
        ("公司主页", url),
        ("注册资本", esc(c["cs1"])),
        ("企业类型", esc(c["cs2"])),
        ("经营范围", esc(c["jyfw"])),
    ]
    out = ['<div class="card">', "<h2>%s</h2>" % esc(c["name"]), '<table class="info">']
    for label, value in rows:
        out.append("<tr><th>%s：</th><td>%s</td></tr>" % (label, value))
    out.append('<tr><th>公司简介：</th><td class="jj">%s</td></tr>' % c["jj_html"])
    out.append("</table>")
    out.append("</div>")
    return "\n".join(out)


def page(title, body):
    return ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=gbk>\n<title>%s - %s</title>\n"
            '<link rel="stylesheet" href="/style.css">\n</head>\n<body>\n'
            '<div class="head"><a href="/index.htm">%s</a></div>\n%s\n'
            '<div class="foot">%s 演示站点 本站信息均为虚构</div>\n</body>\n</html>\n'
            % (esc(title), SITE_NAME, SITE_NAME, body, SITE_NAME))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("gbk"))


def expected_line(c, source, engine):
    jj = clean_tagged(c["jj_html"])
    values = [c["name"], c["tel"], c["fax"], c["address"], c["postcode"], c["lxr"], c["zw"],
              c["mobile"], c["jyfw"], c["email"].lower(), c["url"].lower(), jj, source, str(engine),
              c["cs1"], c["cs2"], "", "", "", "", "", ""]
    return "\t".join(values)


def build_section(rnd, names, section, expected):
    entries = []   # (link, list title, city text, companies)
    next_id = section["first_id"]
    park_no = 0
    for n in range(section["pages"] * PER_PAGE):
        link_id = next_id
        next_id += 1
        if n % 9 == 4:
            park_no += 1
            count = 2 + rnd.below(3)
            companies = [make_company(rnd, names, section, link_id * 10 + k) for k in range(count)]
            city = rnd.pick(CITIES)[0]
            title = "%s%s第%d期入驻企业（%d家）" % (city, section["park"], park_no, count)
        else:
            companies = [make_company(rnd, names, section, link_id)]
            title = companies[0]["name"]
        entries.append({"link": "detail/%d.htm" % link_id, "title": title, "companies": companies})

    sdir = os.path.join(SITE, section["dir"])
    for e in entries:
        source = "%s/%s/%s" % (BASE, section["dir"], e["link"])
        cards = "\n".join(card_html(c) for c in e["companies"])
        nav = '<div class="nav"><a href="/index.htm">首页</a> &gt; <a href="list_1.htm">%s</a> &gt; 企业详情</div>' % (
            section["title"])
        write(os.path.join(sdir, e["link"]), page(e["title"], nav + "\n" + cards))
        for c in e["companies"]:
            expected.append(expected_line(c, source, section["engine"]))

    pages = section["pages"]
    recommended = entries[:RECOMMENDED]
    for p in range(1, pages + 1):
        shown = entries[(p - 1) * PER_PAGE:p * PER_PAGE]
        if p > 1:
            shown = entries[(p - 1) * PER_PAGE - REPEAT:(p - 1) * PER_PAGE] + shown
        items = []
        for e in shown:
            c = e["companies"][0]
            items.append('<li><a href="%s" target="_blank" title="%s">%s</a> <span class="city">[%s]</span>'
                         "<p>主营：%s</p></li>" % (e["link"], esc(e["title"]), esc(e["title"]),
                                                esc(c["city"]), esc(c["jyfw"])))
        paging = ["共%d条记录 第%d/%d页" % (len(entries), p, pages), '<a href="list_1.htm">首页</a>']
        if p > 1:
            paging.append('<a href="list_%d.htm">上一页</a>' % (p - 1))
        for q in range(max(1, p - 3), min(pages, p + 3) + 1):
            paging.append("<b>%d</b>" % q if q == p else '<a href="list_%d.htm">%d</a>' % (q, q))
        if p < pages:
            paging.append('<a href="list_%d.htm">下一页</a>' % (p + 1))
        paging.append('<a href="list_%d.htm">尾页</a>' % pages)
        side = ['<div class="side"><h3>推荐企业</h3><ul>']
        for e in recommended:
            side.append('<li><a href="%s">%s</a></li>' % (e["link"], esc(e["title"])))
        side.append("</ul></div>")
        body = ('<div class="nav"><a href="/index.htm">首页</a> &gt; %s</div>\n'
                '<div class="list"><ul>\n%s\n</ul></div>\n<div class="pages">%s</div>\n%s'
                % (section["title"], "\n".join(items), " ".join(paging), "\n".join(side)))
        write(os.path.join(sdir, "list_%d.htm" % p), page("%s企业名录 第%d页" % (section["title"], p), body))
    return entries


def main():
    if os.path.isdir(SITE):
        shutil.rmtree(SITE)
    rnd = Lcg(20240607)
    names = Names()
    expected = []
    summary = []
    for s in SECTIONS:
        before = len(expected)
        entries = build_section(rnd, names, s, expected)
        summary.append((s, len(entries), len(expected) - before))
    links = "\n".join('<li><a href="/%s/list_1.htm">%s</a>（%d家企业）</li>' % (s["dir"], s["title"], n)
                      for s, _, n in summary)
    write(os.path.join(SITE, "index.htm"),
          page("首页", '<div class="list"><h3>行业分类</h3><ul>\n%s\n</ul></div>' % links))
    with open(os.path.join(SITE, "style.css"), "w", encoding="ascii") as f:
        f.write("body{font:14px sans-serif;margin:0 auto;max-width:960px}\n"
                ".card{border:1px solid #ccc;margin:8px 0;padding:8px}\n"
                "th{text-align:right;white-space:nowrap;vertical-align:top}\n"
                ".side{border-top:1px solid #ccc}\n")
    with open(os.path.join(HERE, "expected.tsv"), "w", encoding="utf-8", newline="\n") as f:
        for line in expected:
            f.write(line + "\n")
    for s, entries, companies in summary:
        print("%s engine %d: %d pages, %d detail pages, %d companies"
              % (s["dir"], s["engine"], s["pages"], entries, companies))
    print("total companies: %d" % len(expected))


if __name__ == "__main__":
    main()
