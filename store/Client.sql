-- The store of the door lock interface. Date-times are local time text
-- "YYYY-MM-DD HH:MM:SS.sss"; booleans 0 and 1.
CREATE TABLE T_Room (
  RoomNo TEXT,
  LastCheckInTime TEXT
);
CREATE INDEX T_Room_RoomNo ON T_Room (RoomNo);

CREATE TABLE T_IssueCardRecord (
  RegisterId TEXT,
  CardNo TEXT,
  RoomNo TEXT,
  CardType INTEGER,
  LastCheckInTime TEXT,
  CheckInTime TEXT,
  CheckOutTime TEXT,
  IsCopy INTEGER,
  GuestName TEXT,
  OpratingTime TEXT
);
