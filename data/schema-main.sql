-- Main database: the engine library, category tables, region tables and field captions.
CREATE TABLE engine (
  id INTEGER PRIMARY KEY,
  name TEXT,
  tableurl TEXT,
  tabletemplate TEXT,
  hy INTEGER DEFAULT 0,
  dq INTEGER DEFAULT 0,
  comname TEXT,
  comlxr TEXT,
  comzw TEXT,
  comjyfw TEXT,
  comtel TEXT,
  comfax TEXT,
  comaddress TEXT,
  compostcode TEXT,
  comemail TEXT,
  comurl TEXT,
  jj TEXT,
  commobile TEXT,
  cookie TEXT,
  pagecs TEXT,
  pagecount INTEGER DEFAULT 0,
  wcpage INTEGER DEFAULT 0,
  zt INTEGER DEFAULT 0,
  resultcount INTEGER DEFAULT 0,
  wxresult INTEGER DEFAULT 0,
  bz INTEGER DEFAULT 0,
  sort INTEGER DEFAULT 0,
  bm INTEGER DEFAULT -1,
  refererbz INTEGER DEFAULT 0,
  PageIndex INTEGER DEFAULT 0,
  indexurl TEXT,
  plid INTEGER DEFAULT 0,
  plurl TEXT,
  plvalue TEXT,
  note TEXT,
  zdy INTEGER DEFAULT 0,
  updateDate TEXT,
  engineid TEXT,
  cs1 TEXT, cs2 TEXT, cs3 TEXT, cs4 TEXT, cs5 TEXT, cs6 TEXT, cs7 TEXT, cs8 TEXT,
  PageNorefererbz INTEGER DEFAULT 0,
  failurl TEXT,
  failwhy TEXT,
  nexturl TEXT,
  lasturl TEXT
);

-- Pages a harvest could not get, kept with their engine for its next run.
CREATE TABLE keptpage (engineid INTEGER, kind INTEGER, url TEXT, status TEXT, addtime TEXT);
CREATE INDEX idx_keptpage_engine ON keptpage(engineid);

CREATE TABLE dqb (id INTEGER PRIMARY KEY, name TEXT, parentid INTEGER DEFAULT 0, sortid INTEGER DEFAULT 0);
CREATE TABLE hyb (id INTEGER PRIMARY KEY, name TEXT, parentid INTEGER DEFAULT 0, sortid INTEGER DEFAULT 0);
CREATE TABLE dqlist (name TEXT, sortid INTEGER DEFAULT 0);
CREATE TABLE dqdyb (engineid INTEGER, dqname TEXT, dycode TEXT);
CREATE TABLE fieldcaption (
  id INTEGER,
  tablename TEXT,
  fieldname TEXT,
  fieldcaption TEXT,
  comname TEXT,
  keyword TEXT
);
