-- Company database: harvested records, settings, favourites and mail templates.
CREATE TABLE cominfo (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  lxr TEXT,
  tel TEXT,
  fax TEXT,
  address TEXT,
  postcode TEXT,
  email TEXT,
  url TEXT,
  jj TEXT,
  notefrom TEXT,
  engineid INTEGER DEFAULT 0,
  mobile TEXT,
  zw TEXT,
  jyfw TEXT,
  loaddate TEXT,
  favid INTEGER DEFAULT 0,
  cs1 TEXT, cs2 TEXT, cs3 TEXT, cs4 TEXT, cs5 TEXT, cs6 TEXT, cs7 TEXT, cs8 TEXT
);

CREATE INDEX idx_cominfo_engineid ON cominfo(engineid);
CREATE INDEX idx_cominfo_favid ON cominfo(favid);

-- The time each exported record was last exported; records without a row are not exported yet.
CREATE TABLE ExportMark (id INTEGER PRIMARY KEY, LastExport TEXT);

-- The recycle bin: removed records with the time (seconds since 1970) and cause of their removal,
-- their export mark and the name and parent of their favourites category.
CREATE TABLE Trash (trashid INTEGER PRIMARY KEY AUTOINCREMENT, removedat BIGINT, cause TEXT, id BIGINT, name TEXT, lxr TEXT, tel TEXT, fax TEXT, address TEXT, postcode TEXT, email TEXT, url TEXT, jj TEXT, notefrom TEXT, engineid INTEGER, mobile TEXT, zw TEXT, jyfw TEXT, loaddate TEXT, favid INTEGER, cs1 TEXT, cs2 TEXT, cs3 TEXT, cs4 TEXT, cs5 TEXT, cs6 TEXT, cs7 TEXT, cs8 TEXT, LastExport TEXT, favname TEXT, favparent INTEGER);
CREATE INDEX idx_trash_removedat ON Trash(removedat);
CREATE INDEX idx_trash_id ON Trash(id);

CREATE TABLE XTCS (CSMC TEXT, ZFCS TEXT);
CREATE TABLE fav (id INTEGER PRIMARY KEY, name TEXT, parentid INTEGER DEFAULT 0, imageindex INTEGER DEFAULT 2);
CREATE TABLE mailmb (title TEXT, body TEXT);
CREATE TABLE MsgMod (
  modCode INTEGER PRIMARY KEY AUTOINCREMENT,
  tag INTEGER,
  modName TEXT,
  modText TEXT,
  modEdtName TEXT,
  remarks TEXT
);
CREATE TABLE LinkLog (
  code INTEGER PRIMARY KEY AUTOINCREMENT,
  LDate TEXT,
  LType TEXT,
  LCusName TEXT,
  LSJ TEXT,
  LDH TEXT,
  LQQ TEXT,
  LEMail TEXT,
  LWW TEXT,
  LMSN TEXT,
  LConect TEXT
);
