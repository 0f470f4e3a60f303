-- The two tables of the call-control system that peergate reads and writes,
-- with the columns it uses; integrating.md (in /usr/share/doc/peergate)
-- says what each holds and how the call-control side uses them. The
-- call-control system's own tables may have more columns; where there are no
-- tables yet (a new installation, a test system), this makes them:
--
--   mariadb tovo < /usr/share/peergate/schema.sql
--
-- peergate reads every value as text, so the ports may be integer or text
-- columns; it checks them when it starts (a port is 1 to 65535, the address
-- one host's dotted-decimal IPv4 address) and refuses a row that breaks that.
CREATE TABLE IF NOT EXISTS DeviceStatus (
  DeviceID  INT NOT NULL PRIMARY KEY,
  IpAddress VARCHAR(64) NULL
);
CREATE TABLE IF NOT EXISTS IpCall (
  id           INT NOT NULL PRIMARY KEY,
  device       INT NULL,
  audioPort    VARCHAR(32) NULL,
  wsPort       VARCHAR(32) NULL,
  status       VARCHAR(32) NULL,
  webrtcStatus VARCHAR(32) NULL,
  webrtcUpdate DATETIME(3) NULL
);
