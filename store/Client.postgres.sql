-- The shared store of the door lock interface on PostgreSQL, for hotels
-- whose lockbridges ([Store] ConnectionString in Option.ini) share one
-- database. Applied by lockbridge-init-store as one transaction; running it
-- again changes nothing. Date-times are the local time of the front desks.
CREATE TABLE IF NOT EXISTS T_Room (
  RoomNo text,
  LastCheckInTime timestamp
);
-- Not unique: a copy card for a room whose row holds no time adds a second
-- row, as it does in Client.db.
CREATE INDEX IF NOT EXISTS T_Room_RoomNo ON T_Room (RoomNo);

CREATE TABLE IF NOT EXISTS T_IssueCardRecord (
  RegisterId text,
  CardNo text,
  RoomNo text,
  CardType integer,
  LastCheckInTime timestamp,
  CheckInTime timestamp,
  CheckOutTime timestamp,
  IsCopy boolean,
  GuestName text,
  OpratingTime timestamp
);
CREATE INDEX IF NOT EXISTS T_IssueCardRecord_OpratingTime
  ON T_IssueCardRecord (OpratingTime);

-- A key of each record's own, so the desk's window and lockbridge-records
-- page through the records in a stable order. Added to tables made before
-- it was there; existing records are numbered as they are found.
ALTER TABLE T_IssueCardRecord ADD COLUMN IF NOT EXISTS Id bigserial PRIMARY KEY;
-- The order they page in: newest first, the key settling ties.
CREATE INDEX IF NOT EXISTS T_IssueCardRecord_Page ON T_IssueCardRecord
  ((coalesce(date_trunc('milliseconds', OpratingTime), '-infinity'::timestamp)),
   Id);
