-- The two tables of the call-control system that the gateway uses, as far as
-- the gateway sees them. Ports are text columns so that tests can store the
-- odd values a hand-edited row may hold.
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
