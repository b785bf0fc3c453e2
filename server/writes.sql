-- A record's, a type's and a group's add, edit and delete as one call each: a distant server is then
-- asked once instead of once a statement. SQL SECURITY INVOKER: the session's
-- own rights hold, and the tables' triggers and views see its account, as for
-- the statements these stand for. Installed after server/rules.sql.
-- A routine leaves its transaction open and the client commits: a cluster
-- node's conflict at a COMMIT inside a routine may go unreported, at the
-- client's own COMMIT it fails the statement.
--
-- Answers besides the server's own errors (the client tells them apart):
--   45020  the master-password row is no longer the one the client holds
--          (nothing written; the client checks the row itself and tries again)
--   45021  no row changed: a stored identifier, a record gone (nothing written)
--   45022  written, but the event row was refused, 45023 the recent-list row,
--   45024  both: the client commits and writes them again its usual way, which
--          reports why
--   45025  a group's member or sub-group list, or the options' list of
--          types, is not a JSON array (nothing written)
-- check_key 0 leaves the master-password row unchecked (the client holds no key).
-- recent_user: the user whose recently added (or modified) list takes the
-- record, its oldest rows giving way beyond recent_limit; NULL for none.

DELIMITER //

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_ADD_RECORD(
  check_key TINYINT, key_row LONGBLOB,
  record_id VARCHAR(16), group_uid VARCHAR(16), type_uid VARCHAR(16),
  f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB, note LONGBLOB,
  has_attachment TINYINT, customised TINYINT, view_count BIGINT,
  type_icon INT, type_mask INT,
  t1 LONGBLOB, t2 LONGBLOB, t3 LONGBLOB, t4 LONGBLOB, t5 LONGBLOB,
  t6 LONGBLOB, t7 LONGBLOB, t8 LONGBLOB, t9 LONGBLOB, t10 LONGBLOB,
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4,
  recent_user VARCHAR(16), recent_limit INT)
SQL SECURITY INVOKER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE recent_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    -- Stored, the side rows aside: the client commits.
    IF failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_BEGIN_WRITE(check_key, key_row);
  INSERT IGNORE INTO RECORDTABLE (RECORDID, GROUPUID, TYPEUID, FIELD1, FIELD2, FIELD3, FIELD4, FIELD5, FIELD6,
                                  FIELD7, FIELD8, FIELD9, FIELD10, NOTE, HASATTACHMENT, HASCUSTOMFIELD, VIEWCOUNT)
    VALUES (record_id, group_uid, type_uid, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, note, has_attachment,
            customised, view_count);
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  IF customised THEN
    REPLACE INTO CUSTOMTYPETABLE VALUES (record_id, type_icon, type_mask, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10);
    IF ROW_COUNT() = 0 THEN
      SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
    END IF;
  END IF;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  IF recent_user IS NOT NULL THEN
    CALL TVX_NOTE_RECENT('ADDED', recent_user, record_id, recent_limit, recent_refused);
  END IF;
  CALL TVX_END_WRITE(log_refused, recent_refused);
END//

-- The rest of an edit whose transaction the client began: it locked the
-- master-password row and the record's rows and compared them with its copy.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REPLACE_RECORD(
  record_id VARCHAR(16), group_uid VARCHAR(16), type_uid VARCHAR(16),
  f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB, note LONGBLOB,
  has_attachment TINYINT, customised TINYINT, write_type TINYINT,
  type_icon INT, type_mask INT,
  t1 LONGBLOB, t2 LONGBLOB, t3 LONGBLOB, t4 LONGBLOB, t5 LONGBLOB,
  t6 LONGBLOB, t7 LONGBLOB, t8 LONGBLOB, t9 LONGBLOB, t10 LONGBLOB,
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4,
  recent_user VARCHAR(16), recent_limit INT)
SQL SECURITY INVOKER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE recent_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    -- Stored, the side rows aside: the client commits.
    IF failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_STILL_IN_TRANSACTION();
  UPDATE RECORDTABLE SET GROUPUID = group_uid, TYPEUID = type_uid, FIELD1 = f1, FIELD2 = f2, FIELD3 = f3,
                         FIELD4 = f4, FIELD5 = f5, FIELD6 = f6, FIELD7 = f7, FIELD8 = f8, FIELD9 = f9,
                         FIELD10 = f10, NOTE = note, HASATTACHMENT = has_attachment, HASCUSTOMFIELD = customised
    WHERE RECORDID = record_id;
  IF write_type THEN
    REPLACE INTO CUSTOMTYPETABLE VALUES (record_id, type_icon, type_mask, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10);
    IF ROW_COUNT() = 0 THEN
      SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
    END IF;
  END IF;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  IF recent_user IS NOT NULL THEN
    CALL TVX_NOTE_RECENT('MODIFIED', recent_user, record_id, recent_limit, recent_refused);
  END IF;
  CALL TVX_END_WRITE(log_refused, recent_refused);
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_DELETE_RECORD(
  check_key TINYINT, key_row LONGBLOB, record_id VARCHAR(16),
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4)
SQL SECURITY INVOKER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    -- Stored, the side rows aside: the client commits.
    IF failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_BEGIN_WRITE(check_key, key_row);
  DELETE FROM RECORDTABLE WHERE RECORDID = record_id;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  CALL TVX_END_WRITE(log_refused, 0);
END//

-- The event row of a write, in its transaction. A refused row does not
-- undo the write (as when the row is stored on its own); a deadlock or a
-- lock wait that ran out undoes both. Only inside the transaction: one the
-- server undid under the routine would leave the row to go in on its own,
-- and the client's retry of the write to log it a second time.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_LOG_WRITE(
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4,
  OUT refused TINYINT)
SQL SECURITY INVOKER MODIFIES SQL DATA
BEGIN
  DECLARE failure INT DEFAULT 0;
  DECLARE CONTINUE HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    -- A transaction the server undid (a cluster conflict) must not commit what is left.
    IF failure IN (1205, 1213) OR NOT @@in_transaction THEN
      RESIGNAL;
    END IF;
    SET refused = 1;
  END;
  SET refused = 0;
  INSERT IGNORE INTO EVENTLOGGERTABLE
    SELECT log_event, log_id, log_description, log_date, log_user, log_computer FROM DUAL WHERE @@in_transaction;
  IF NOT @@in_transaction THEN
    SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Transaction rolled back by the server';
  END IF;
END//

-- A record's row of the user's recently added or modified list, as the
-- client writes it on its own: the user's oldest rows give way until there
-- is room, then the record's row; a record there already stays where it is.
-- A refused row does not undo the write; a deadlock undoes both.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_NOTE_RECENT(
  which VARCHAR(8), recent_user VARCHAR(16), record_id VARCHAR(16), recent_limit INT, OUT refused TINYINT)
SQL SECURITY INVOKER MODIFIES SQL DATA
BEGIN
  DECLARE failure INT DEFAULT 0;
  DECLARE kept INT DEFAULT 0;
  DECLARE CONTINUE HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    -- A transaction the server undid (a cluster conflict) must not commit what is left.
    IF failure IN (1205, 1213) OR NOT @@in_transaction THEN
      RESIGNAL;
    END IF;
    SET refused = 1;
  END;
  SET refused = 0;
  IF which = 'ADDED' THEN
    SELECT COUNT(*) INTO kept FROM RECENTLYADDEDTABLE WHERE USERID = recent_user;
    WHILE kept >= recent_limit AND refused = 0 DO
      DELETE FROM RECENTLYADDEDTABLE WHERE USERID = recent_user LIMIT 1;
      SET kept = kept - 1;
    END WHILE;
    INSERT IGNORE INTO RECENTLYADDEDTABLE VALUES (recent_user, record_id);
  ELSEIF NOT EXISTS (SELECT 1 FROM RECENTLYMODIFIEDTABLE WHERE USERID = recent_user AND RECORDID = record_id) THEN
    SELECT COUNT(*) INTO kept FROM RECENTLYMODIFIEDTABLE WHERE USERID = recent_user;
    WHILE kept >= recent_limit AND refused = 0 DO
      DELETE FROM RECENTLYMODIFIEDTABLE WHERE USERID = recent_user LIMIT 1;
      SET kept = kept - 1;
    END WHILE;
    INSERT IGNORE INTO RECENTLYMODIFIEDTABLE VALUES (recent_user, record_id);
  END IF;
END//

-- The parts every write above shares. SIGNALs here reach the calling
-- routine's handler, which rolls back, as its own would.
-- A write's beginning: its transaction, and the master-password row compared
-- with the bytes the client holds (check_key 0: unchecked).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_BEGIN_WRITE(check_key TINYINT, key_row LONGBLOB)
SQL SECURITY INVOKER READS SQL DATA
BEGIN
  START TRANSACTION;
  IF check_key AND NOT (TVX_MASTER_PASSWORD(0) <=> key_row) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45020, MESSAGE_TEXT = 'The master password was changed';
  END IF;
END//

-- A transaction the server undid meanwhile (a cluster node's conflict)
-- would leave what follows to commit statement by statement, unchecked.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_STILL_IN_TRANSACTION()
SQL SECURITY INVOKER NO SQL
BEGIN
  IF NOT @@in_transaction THEN
    SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Transaction rolled back by the server';
  END IF;
END//

-- A write's end. A cluster node may undo the transaction under a routine's
-- statement without failing it; what followed then went in on its own.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_END_WRITE(log_refused TINYINT,
                                                                             recent_refused TINYINT)
SQL SECURITY INVOKER NO SQL
BEGIN
  CALL TVX_STILL_IN_TRANSACTION();
  CALL TVX_REPORT_REFUSED_ROWS(log_refused, recent_refused);
END//

-- Last: which of a write's side rows were refused (the client then commits).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REPORT_REFUSED_ROWS(log_refused TINYINT,
                                                                                       recent_refused TINYINT)
SQL SECURITY INVOKER NO SQL
BEGIN
  IF log_refused AND recent_refused THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45024, MESSAGE_TEXT = 'Stored; the event and recent-list rows were refused';
  ELSEIF log_refused THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45022, MESSAGE_TEXT = 'Stored; the event row was refused';
  ELSEIF recent_refused THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45023, MESSAGE_TEXT = 'Stored; the recent-list row was refused';
  END IF;
END//

DELIMITER ;

-- Groups, types, lists, preferences and the account's own rows
--
-- SQL SECURITY DEFINER: an ordinary account holds no right to write these
-- tables itself, only EXECUTE on the routines. Each one checks, before it
-- writes, what the session's account (USER() inside them) may do; what is
-- written follows from the server's rows and the arguments' values, never
-- from a mark a statement left earlier in the session. The session's
-- foreign_key_checks and unique_checks are held on for the call (sql_mode is
-- the one the routine was made with). Besides the answers above:
--   45001  the account may not make this change (nothing written)
--   45026  a value is longer than the store keeps (nothing written)
-- A write begins its own transaction only under autocommit (the client
-- commits it); inside the client's transaction (an import) it joins it and
-- a failure undoes nothing but what the client's savepoint covers.
-- Identifiers are the client's (the model names groups and types by them);
-- an existing one is never taken over (45021).

DROP TABLE IF EXISTS TVXLISTWRITERTABLE;
DROP PROCEDURE IF EXISTS TVX_MARK_LIST_WRITER;
DROP PROCEDURE IF EXISTS TVX_CHECK_LIST_WRITE;
DROP PROCEDURE IF EXISTS TVX_CHECK_MEMBER_ROW;
DROP PROCEDURE IF EXISTS TVX_CHECK_SUBGROUP_ROW;
DROP FUNCTION IF EXISTS TVX_BELONGS_TO;
DROP TRIGGER IF EXISTS TVX_GROUP_INSERT;
DROP TRIGGER IF EXISTS TVX_GROUP_UPDATE;
DROP TRIGGER IF EXISTS TVX_TYPE_INSERT;
DROP TRIGGER IF EXISTS TVX_TYPE_UPDATE;
DROP TRIGGER IF EXISTS TVX_MEMBER_DELETE;
DROP TRIGGER IF EXISTS TVX_SUBGROUP_DELETE;
DROP TRIGGER IF EXISTS TVX_USERTABLE_UPDATE;
DROP TRIGGER IF EXISTS TVX_USERTABLE_DELETE;
DROP TRIGGER IF EXISTS TVX_APPPREFTABLE_UPDATE;
DROP TRIGGER IF EXISTS TVX_APPPREFTABLE_DELETE;
DROP TRIGGER IF EXISTS TVX_COLUMNINFOTABLE_INSERT;
DROP TRIGGER IF EXISTS TVX_COLUMNINFOTABLE_UPDATE;
DROP TRIGGER IF EXISTS TVX_COLUMNINFOTABLE_DELETE;

DELIMITER //

-- The links between the rows, for the accounts that still write these
-- tables themselves (administrators, the store tool) whatever their session's
-- FOREIGN_KEY_CHECKS says: a member or sub-group row names a stored group
-- (and user), and a group or type that rows still name is not deleted.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_LIST_LINKS(group_uid VARCHAR(16),
                                                                                    member BOOL, user_id VARCHAR(16))
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  IF NOT EXISTS (SELECT 1 FROM TVXGROUPKEYS WHERE UID = group_uid) THEN CALL TVX_REFUSE_LINK('group'); END IF;
  IF member AND NOT EXISTS (SELECT 1 FROM TVXUSERKEYS WHERE USERID = user_id) THEN CALL TVX_REFUSE_LINK('user'); END IF;
END //
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' TRIGGER TVX_MEMBER_INSERT BEFORE INSERT ON USERGROUPTABLE FOR EACH ROW
CALL TVX_CHECK_LIST_LINKS(NEW.GROUPID, 1, NEW.USERID) //
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' TRIGGER TVX_MEMBER_UPDATE BEFORE UPDATE ON USERGROUPTABLE FOR EACH ROW
CALL TVX_CHECK_LIST_LINKS(NEW.GROUPID, 1, NEW.USERID) //
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' TRIGGER TVX_SUBGROUP_INSERT BEFORE INSERT ON GROUPSUBGROUPTABLE FOR EACH ROW
CALL TVX_CHECK_LIST_LINKS(NEW.GROUPID, 0, NULL) //
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' TRIGGER TVX_SUBGROUP_UPDATE BEFORE UPDATE ON GROUPSUBGROUPTABLE FOR EACH ROW
CALL TVX_CHECK_LIST_LINKS(NEW.GROUPID, 0, NULL) //
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' TRIGGER TVX_GROUP_DELETE BEFORE DELETE ON GROUPTABLE FOR EACH ROW
BEGIN
  IF @@foreign_key_checks = 0
     AND (EXISTS (SELECT 1 FROM RECORDROWS WHERE GROUPUID = OLD.UID)
          OR EXISTS (SELECT 1 FROM TVXMEMBERKEYS WHERE GROUPID = OLD.UID)
          OR EXISTS (SELECT 1 FROM GROUPSUBGROUPTABLE WHERE GROUPID = OLD.UID)) THEN
    CALL TVX_REFUSE_PARENT('records, member or sub-group rows');
  END IF;
END //
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' TRIGGER TVX_TYPE_DELETE BEFORE DELETE ON TYPETABLE FOR EACH ROW
BEGIN
  IF @@foreign_key_checks = 0 AND EXISTS (SELECT 1 FROM RECORDROWS WHERE TYPEUID = OLD.UID) THEN
    CALL TVX_REFUSE_PARENT('records');
  END IF;
END //

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REFUSE_SIZE()
SQL SECURITY DEFINER NO SQL
SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45026, MESSAGE_TEXT = 'A value is longer than the store keeps' //

-- A write's beginning: its own transaction under autocommit, the settings
-- that change how rows are checked held on, the master-password row
-- compared with the bytes the client holds (check_key 0: unchecked).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_BEGIN_OWN_WRITE(
  begin_transaction TINYINT, check_key TINYINT, key_row LONGBLOB)
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  SET SESSION foreign_key_checks = 1, SESSION unique_checks = 1;
  IF begin_transaction THEN
    START TRANSACTION;
  END IF;
  IF check_key AND NOT (TVX_MASTER_PASSWORD(0) <=> key_row) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45020, MESSAGE_TEXT = 'The master password was changed';
  END IF;
END //

-- The session may make (bits 1), edit (2) or delete (4) the group: by its
-- group word, of a group it belongs to (a new one it makes now); a personal
-- group only its owner or an administrator. A disabled account none.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_GROUP_WRITE(group_uid VARCHAR(16), bits INT)
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  IF IFNULL(group_uid, '') = '' THEN
    CALL TVX_REFUSE();
  ELSEIF TVX_IS_PERSONAL_GROUP(group_uid) THEN
    IF NOT (TVX_IS_OWN_GROUP(group_uid) OR TVX_UNRULED()) THEN CALL TVX_REFUSE(); END IF;
  ELSEIF NOT TVX_MAY_GROUP(bits) OR (bits <> 1 AND NOT TVX_SEES_GROUP(group_uid)) THEN
    CALL TVX_REFUSE();
  END IF;
END //

-- A group's or type's enciphered texts fit their TINYBLOB columns.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' FUNCTION TVX_FITS_TINY(value LONGBLOB)
RETURNS TINYINT
DETERMINISTIC NO SQL
RETURN IFNULL(LENGTH(value), 0) <= 255 //

-- A list as the routines take it: a JSON array of identifiers, at most
-- 1 MiB; NULL leaves the list as it is.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_ID_LIST(list LONGTEXT CHARACTER SET utf8mb4)
SQL SECURITY DEFINER NO SQL
BEGIN
  IF list IS NOT NULL THEN
    IF LENGTH(list) > 1048576 THEN
      CALL TVX_REFUSE_SIZE();
    END IF;
    IF NOT IFNULL(JSON_VALID(list) AND JSON_TYPE(list) = 'ARRAY', 0) THEN
      SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45025, MESSAGE_TEXT = 'A list is not an array of identifiers';
    END IF;
    IF EXISTS (SELECT 1 FROM JSON_TABLE(list, '$[*]' COLUMNS (ID VARCHAR(255) CHARACTER SET utf8mb4 PATH '$'
                                                             NULL ON EMPTY NULL ON ERROR)) t
               WHERE t.ID IS NULL OR CHAR_LENGTH(t.ID) > 16) THEN
      SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45025, MESSAGE_TEXT = 'A list is not an array of identifiers';
    END IF;
  END IF;
END //

-- A group's member and sub-group lists rewritten whole, each cleared and
-- then written a row per identifier in the order given; members without a
-- user row are left out (by the foreign key). A personal group has its owner as its only member.
-- Checked by its callers; no account may call it itself.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_PUT_GROUP_LISTS(
  group_uid VARCHAR(16), members LONGTEXT CHARACTER SET utf8mb4, sub_groups LONGTEXT CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_ID_LIST(members);
  CALL TVX_CHECK_ID_LIST(sub_groups);
  IF members IS NOT NULL THEN
    IF TVX_IS_PERSONAL_GROUP(group_uid)
       AND EXISTS (SELECT 1 FROM JSON_TABLE(members, '$[*]' COLUMNS (USERID VARCHAR(16) CHARACTER SET utf8mb4 PATH '$')) m
                   WHERE NOT m.USERID <=> group_uid) THEN
      CALL TVX_REFUSE();
    END IF;
    DELETE FROM USERGROUPTABLE WHERE GROUPID = group_uid;
    INSERT IGNORE INTO USERGROUPTABLE (USERID, GROUPID)
      SELECT m.USERID, group_uid
        FROM JSON_TABLE(members, '$[*]' COLUMNS (AT FOR ORDINALITY,
                                                USERID VARCHAR(16) CHARACTER SET utf8mb4 PATH '$')) m
        ORDER BY m.AT;
  END IF;
  IF sub_groups IS NOT NULL THEN
    DELETE FROM GROUPSUBGROUPTABLE WHERE GROUPID = group_uid;
    INSERT IGNORE INTO GROUPSUBGROUPTABLE (GROUPID, SUBGROUPID)
      SELECT group_uid, s.SUBGROUPID
        FROM JSON_TABLE(sub_groups, '$[*]' COLUMNS (AT FOR ORDINALITY,
                                                   SUBGROUPID VARCHAR(16) CHARACTER SET utf8mb4 PATH '$')) s
        ORDER BY s.AT;
  END IF;
END //

-- A group's lists on their own (the group sheet's lists of a stored group):
-- by an account whose group word allows edits, of a group it belongs to, or
-- by an administrator; a personal group's by its owner. Under autocommit
-- the lists go in a transaction of their own, which the client commits.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_WRITE_GROUP_LISTS(
  group_uid VARCHAR(16), members LONGTEXT CHARACTER SET utf8mb4, sub_groups LONGTEXT CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE began TINYINT DEFAULT @@autocommit;
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    IF began THEN ROLLBACK; END IF;
    RESIGNAL;
  END;
  CALL TVX_BEGIN_OWN_WRITE(began, 0, NULL);
  IF NOT EXISTS (SELECT 1 FROM TVXGROUPKEYS WHERE UID = group_uid) THEN
    CALL TVX_REFUSE_LINK('group');
  END IF;
  CALL TVX_CHECK_GROUP_WRITE(group_uid, 2);
  CALL TVX_PUT_GROUP_LISTS(group_uid, members, sub_groups);
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
END //

-- A group's add with its first lists, which its maker writes in the same call.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_ADD_GROUP(
  check_key TINYINT, key_row LONGBLOB, group_uid VARCHAR(16), group_name LONGBLOB, permissions INT,
  prevails TINYINT, members LONGTEXT CHARACTER SET utf8mb4, sub_groups LONGTEXT CHARACTER SET utf8mb4,
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE began TINYINT DEFAULT @@autocommit;
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    -- Stored, the side rows aside: the client commits.
    IF began AND failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_BEGIN_OWN_WRITE(began, check_key, key_row);
  CALL TVX_CHECK_GROUP_WRITE(group_uid, 1);
  IF NOT TVX_FITS_TINY(group_name) THEN CALL TVX_REFUSE_SIZE(); END IF;
  -- A new personal group takes the fixed word of personal groups.
  IF TVX_IS_PERSONAL_GROUP(group_uid) AND NOT TVX_IS_TOOL() THEN
    SET permissions = 7, prevails = 1;
  END IF;
  INSERT IGNORE INTO GROUPTABLE (NAME, UID, RECORDPERMISSION, GROUPPERMISSIONPREVAILS)
    VALUES (group_name, group_uid, IFNULL(permissions, 0), IFNULL(prevails, 0) <> 0);
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  CALL TVX_PUT_GROUP_LISTS(group_uid, IFNULL(members, '[]'), IFNULL(sub_groups, '[]'));
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
  CALL TVX_END_WRITE(log_refused, 0);
END //

-- The rest of a group's edit whose transaction the client began: it locked
-- the master-password row and the group's row and compared them with its
-- copy. A personal group keeps its permission word.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REPLACE_GROUP(
  group_uid VARCHAR(16), group_name LONGBLOB, permissions INT,
  prevails TINYINT, members LONGTEXT CHARACTER SET utf8mb4, sub_groups LONGTEXT CHARACTER SET utf8mb4,
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE began TINYINT DEFAULT @@autocommit;
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    IF began AND failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_STILL_IN_TRANSACTION();
  CALL TVX_BEGIN_OWN_WRITE(0, 0, NULL);
  CALL TVX_CHECK_GROUP_WRITE(group_uid, 2);
  IF NOT TVX_FITS_TINY(group_name) THEN CALL TVX_REFUSE_SIZE(); END IF;
  IF TVX_IS_PERSONAL_GROUP(group_uid) AND NOT TVX_IS_TOOL()
     AND NOT EXISTS (SELECT 1 FROM TVXGROUPKEYS WHERE UID = group_uid AND RECORDPERMISSION <=> permissions
                       AND GROUPPERMISSIONPREVAILS <=> (IFNULL(prevails, 0) <> 0)) THEN
    CALL TVX_REFUSE();
  END IF;
  UPDATE GROUPTABLE SET NAME = group_name, RECORDPERMISSION = IFNULL(permissions, 0),
                        GROUPPERMISSIONPREVAILS = IFNULL(prevails, 0) <> 0
    WHERE UID = group_uid;
  IF ROW_COUNT() = 0 AND NOT EXISTS (SELECT 1 FROM GROUPTABLE WHERE UID = group_uid) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  CALL TVX_PUT_GROUP_LISTS(group_uid, IFNULL(members, '[]'), IFNULL(sub_groups, '[]'));
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
  CALL TVX_END_WRITE(log_refused, 0);
END //

-- A group's delete: its records (each of which the session could delete),
-- members and own sub-group rows go with it by the store's foreign keys,
-- its place in other groups' lists (but the unfiled group's) by hand.
-- unfiled_uid is kept for the callers' sake; the unfiled group is the server's.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_DELETE_GROUP(
  check_key TINYINT, key_row LONGBLOB, group_uid VARCHAR(16), unfiled_uid VARCHAR(16),
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE began TINYINT DEFAULT @@autocommit;
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    IF began AND failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_BEGIN_OWN_WRITE(began, check_key, key_row);
  -- A group gone meanwhile is a stale copy, whoever asks.
  IF NOT EXISTS (SELECT 1 FROM TVXGROUPKEYS WHERE UID = group_uid) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  CALL TVX_CHECK_GROUP_WRITE(group_uid, 4);
  IF EXISTS (SELECT 1 FROM RECORDROWS WHERE GROUPUID = group_uid) AND NOT TVX_MAY_RECORD(group_uid, 4) THEN
    CALL TVX_REFUSE();
  END IF;
  DELETE FROM GROUPTABLE WHERE UID = group_uid;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  DELETE FROM GROUPSUBGROUPTABLE WHERE SUBGROUPID = group_uid AND GROUPID <> '0000000000000000';
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
  CALL TVX_END_WRITE(log_refused, 0);
END //

-- A type's add, edit and delete by the session's type word; a delete takes
-- the type's records with it, each of which the session could delete.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_TYPE_TEXTS(
  type_name LONGBLOB, f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB)
SQL SECURITY DEFINER NO SQL
BEGIN
  IF NOT (TVX_FITS_TINY(type_name) AND TVX_FITS_TINY(f1) AND TVX_FITS_TINY(f2) AND TVX_FITS_TINY(f3)
          AND TVX_FITS_TINY(f4) AND TVX_FITS_TINY(f5) AND TVX_FITS_TINY(f6) AND TVX_FITS_TINY(f7)
          AND TVX_FITS_TINY(f8) AND TVX_FITS_TINY(f9) AND TVX_FITS_TINY(f10)) THEN
    CALL TVX_REFUSE_SIZE();
  END IF;
END //

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_ADD_TYPE(
  check_key TINYINT, key_row LONGBLOB, type_uid VARCHAR(16), type_name LONGBLOB, type_icon INT, type_mask INT,
  f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB,
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE began TINYINT DEFAULT @@autocommit;
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    IF began AND failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_BEGIN_OWN_WRITE(began, check_key, key_row);
  IF IFNULL(type_uid, '') = '' OR NOT TVX_MAY_TYPE(1) THEN CALL TVX_REFUSE(); END IF;
  CALL TVX_CHECK_TYPE_TEXTS(type_name, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10);
  INSERT IGNORE INTO TYPETABLE (UID, NAME, ICONID, MASKS, FIELD1, FIELD2, FIELD3, FIELD4, FIELD5, FIELD6, FIELD7,
                                FIELD8, FIELD9, FIELD10)
    VALUES (type_uid, type_name, IFNULL(type_icon, 31), IFNULL(type_mask, 0), f1, f2, f3, f4, f5, f6, f7, f8, f9, f10);
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
  CALL TVX_END_WRITE(log_refused, 0);
END //

-- The rest of a type's edit whose transaction the client began, as a group's.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REPLACE_TYPE(
  type_uid VARCHAR(16), type_name LONGBLOB, type_icon INT, type_mask INT,
  f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB,
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE began TINYINT DEFAULT @@autocommit;
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    IF began AND failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_STILL_IN_TRANSACTION();
  CALL TVX_BEGIN_OWN_WRITE(0, 0, NULL);
  IF NOT TVX_MAY_TYPE(2) THEN CALL TVX_REFUSE(); END IF;
  CALL TVX_CHECK_TYPE_TEXTS(type_name, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10);
  UPDATE TYPETABLE SET NAME = type_name, ICONID = IFNULL(type_icon, 31), MASKS = IFNULL(type_mask, 0), FIELD1 = f1,
                       FIELD2 = f2, FIELD3 = f3, FIELD4 = f4, FIELD5 = f5, FIELD6 = f6, FIELD7 = f7, FIELD8 = f8,
                       FIELD9 = f9, FIELD10 = f10
    WHERE UID = type_uid;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
  CALL TVX_END_WRITE(log_refused, 0);
END //

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_DELETE_TYPE(
  check_key TINYINT, key_row LONGBLOB, type_uid VARCHAR(16),
  log_event VARCHAR(255) CHARACTER SET utf8mb4, log_id VARCHAR(64) CHARACTER SET utf8mb4,
  log_description TEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE began TINYINT DEFAULT @@autocommit;
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    IF began AND failure NOT IN (45022, 45023, 45024) THEN
      ROLLBACK;
    END IF;
    RESIGNAL;
  END;
  CALL TVX_BEGIN_OWN_WRITE(began, check_key, key_row);
  IF NOT EXISTS (SELECT 1 FROM TVXTYPEKEYS WHERE UID = type_uid) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  IF NOT TVX_MAY_TYPE(4)
     OR EXISTS (SELECT 1 FROM (SELECT DISTINCT GROUPUID FROM RECORDROWS WHERE TYPEUID = type_uid) g
                WHERE NOT TVX_MAY_RECORD(g.GROUPUID, 4)) THEN
    CALL TVX_REFUSE();
  END IF;
  DELETE FROM TYPETABLE WHERE UID = type_uid;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, log_date, log_user, log_computer, log_refused);
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
  CALL TVX_END_WRITE(log_refused, 0);
END //

-- The rows of one user (preferences, column rows, the password copy):
-- the session's own while its account is active, anyone's for an
-- administrator (and the store tool).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_OWN_ROW(user_id VARCHAR(16))
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  IF NOT (IFNULL(BINARY user_id = BINARY TVX_ACTIVE_USERID(), 0) OR TVX_UNRULED()) THEN
    CALL TVX_REFUSE();
  END IF;
END //

-- The user's column row for each type of column_types (a JSON array of
-- type identifiers), all with the same columns, in one statement.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_SAVE_COLUMNS(
  user_id VARCHAR(16), column_types LONGTEXT CHARACTER SET utf8mb4,
  c1 BIGINT, c2 BIGINT, c3 BIGINT, c4 BIGINT, c5 BIGINT, c6 BIGINT, c7 BIGINT,
  c8 BIGINT, c9 BIGINT, c10 BIGINT, c11 BIGINT, c12 BIGINT, c13 BIGINT, c14 BIGINT)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  IF column_types IS NULL THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45025, MESSAGE_TEXT = 'A list is not an array of identifiers';
  END IF;
  CALL TVX_CHECK_ID_LIST(column_types);
  CALL TVX_CHECK_OWN_ROW(user_id);
  REPLACE INTO COLUMNINFOTABLE
    SELECT user_id, t.TYPEID, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14
      FROM JSON_TABLE(column_types, '$[*]' COLUMNS (AT FOR ORDINALITY,
                                                   TYPEID VARCHAR(16) CHARACTER SET utf8mb4 PATH '$' ERROR ON EMPTY)) t
      ORDER BY t.AT;
END //

-- The options window's OK: the user's column row for each type of
-- column_types (a JSON array of type identifiers; empty for none), all with
-- the same columns, then the options' part of the user's preference row.
-- With column rows it leaves its transaction open under autocommit: the
-- client commits.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_SAVE_OPTIONS(
  user_id VARCHAR(16), auto_lock TINYINT, font_height INT, font_weight INT, font_italic TINYINT,
  font_name VARCHAR(255) CHARACTER SET utf8mb4, row_color BIGINT, sleep_minutes INT, max_sleep_minutes INT,
  auto_submit TINYINT, clear_on_exit TINYINT, clear_timer INT, column_types LONGTEXT CHARACTER SET utf8mb4,
  c1 BIGINT, c2 BIGINT, c3 BIGINT, c4 BIGINT, c5 BIGINT, c6 BIGINT, c7 BIGINT,
  c8 BIGINT, c9 BIGINT, c10 BIGINT, c11 BIGINT, c12 BIGINT, c13 BIGINT, c14 BIGINT)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE began TINYINT DEFAULT @@autocommit;
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    IF began THEN ROLLBACK; END IF;
    RESIGNAL;
  END;
  IF column_types IS NULL THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45025, MESSAGE_TEXT = 'A list is not an array of identifiers';
  END IF;
  CALL TVX_CHECK_ID_LIST(column_types);
  IF CHAR_LENGTH(font_name) > 32 THEN CALL TVX_REFUSE_SIZE(); END IF;
  -- The preference row alone is one statement: no transaction to leave open.
  SET began = began AND JSON_LENGTH(column_types) > 0;
  CALL TVX_BEGIN_OWN_WRITE(began, 0, NULL);
  CALL TVX_CHECK_OWN_ROW(user_id);
  CALL TVX_SAVE_COLUMNS(user_id, column_types, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14);
  UPDATE APPPREFTABLE SET AUTOLOCK = auto_lock, FONTHEIGHT = font_height, FONTWEIGHT = font_weight,
                          FONTITALIC = font_italic, FONTNAME = font_name, ROWCOLOR = row_color,
                          SLEEPMINUTES = sleep_minutes, MAXSLEEPMINUTES = max_sleep_minutes,
                          AUTOSUBMIT = auto_submit, CLEARCLIPBOARDONEXIT = clear_on_exit,
                          CLEARCLIPBOARDTIMER = clear_timer
    WHERE USERID = user_id;
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
  IF began THEN
    CALL TVX_STILL_IN_TRANSACTION();
  END IF;
END //

-- One column of a user's preference row, named by `which`; the value in
-- the column's own form (a number, or the current group's identifier).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_SET_PREFERENCE(
  which VARCHAR(32), value VARCHAR(255) CHARACTER SET utf8mb4, user_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_OWN_ROW(user_id);
  CASE which
    WHEN 'LASTVIEW' THEN UPDATE APPPREFTABLE SET LASTVIEW = CAST(value AS SIGNED) WHERE USERID = user_id;
    WHEN 'CURRENTCATEGORY' THEN
      IF CHAR_LENGTH(value) > 16 THEN CALL TVX_REFUSE_SIZE(); END IF;
      UPDATE APPPREFTABLE SET CURRENTCATEGORY = value WHERE USERID = user_id;
    WHEN 'SHOWDETAILPANE' THEN UPDATE APPPREFTABLE SET SHOWDETAILPANE = CAST(value AS SIGNED) <> 0 WHERE USERID = user_id;
    WHEN 'SORTINFO' THEN UPDATE APPPREFTABLE SET SORTINFO = CAST(value AS SIGNED) WHERE USERID = user_id;
    WHEN 'PWDGENFLAG' THEN UPDATE APPPREFTABLE SET PWDGENFLAG = CAST(value AS SIGNED) WHERE USERID = user_id;
    WHEN 'LOGINATTEMPTCOUNT' THEN
      UPDATE APPPREFTABLE SET LOGINATTEMPTCOUNT = CAST(value AS SIGNED) WHERE USERID = user_id;
    ELSE SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'No such preference';
  END CASE;
END //

-- The main window's frame (as WINDOWPOS keeps it) and detail pane width.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_SAVE_WINDOW(
  window_pos VARCHAR(1024) CHARACTER SET utf8mb4, pane_width INT, user_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_OWN_ROW(user_id);
  IF CHAR_LENGTH(window_pos) > 260 THEN CALL TVX_REFUSE_SIZE(); END IF;
  UPDATE APPPREFTABLE SET WINDOWPOS = window_pos, DETAILPANEWIDTH = pane_width WHERE USERID = user_id;
END //

-- The hint question's number, the enciphered hint and question, at most
-- 4096 bytes each, in one statement.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_SAVE_HINT(
  user_id VARCHAR(16), question_number INT, answer LONGBLOB, question LONGBLOB)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_OWN_ROW(user_id);
  IF IFNULL(LENGTH(answer), 0) > 4096 OR IFNULL(LENGTH(question), 0) > 4096 THEN CALL TVX_REFUSE_SIZE(); END IF;
  UPDATE APPPREFTABLE SET HINTQNO = question_number, HINTQANSWER = answer, HINTQUESTION = question
    WHERE USERID = user_id;
END //

-- The enciphered copy of an account's password (at most 4096 bytes): the
-- account's own while it may change its password, or an administrator's.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_SET_PASSWORD_COPY(copy LONGBLOB, user_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_OWN_ROW(user_id);
  IF IFNULL(LENGTH(copy), 0) > 4096 THEN CALL TVX_REFUSE_SIZE(); END IF;
  IF NOT TVX_UNRULED() AND NOT EXISTS (SELECT 1 FROM USERTABLE WHERE USERID = user_id AND CANCHANGEPASSWORD) THEN
    CALL TVX_REFUSE();
  END IF;
  UPDATE USERTABLE SET PASSWORD = copy WHERE USERID = user_id;
END //

-- An account's own rows gone (the tenth wrong password in a row locks the
-- account out): its personal group with its records, then its user row
-- with its preferences, memberships and recent lists. The account's own, or
-- any for an administrator. 45021 when the user row was gone already.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_DELETE_OWN_ROWS(user_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    RESIGNAL;
  END;
  CALL TVX_CHECK_OWN_ROW(user_id);
  SET SESSION foreign_key_checks = 1, SESSION unique_checks = 1;
  DELETE FROM GROUPTABLE WHERE UID = user_id;
  DELETE FROM USERTABLE WHERE USERID = user_id;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
END //

-- A user's personal group (its uid is the user's USERID): made with the
-- fixed word of personal groups, renamed or deleted (with its records) by its
-- owner or an administrator. 45021 when there was none to rename or delete,
-- or one already to make.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_WRITE_PERSONAL_GROUP(
  action VARCHAR(8), user_id VARCHAR(16), group_name LONGBLOB)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE fk TINYINT DEFAULT @@foreign_key_checks;
  DECLARE uc TINYINT DEFAULT @@unique_checks;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
    RESIGNAL;
  END;
  CALL TVX_CHECK_OWN_ROW(user_id);
  IF NOT EXISTS (SELECT 1 FROM TVXUSERKEYS WHERE USERID = user_id) THEN CALL TVX_REFUSE_LINK('user'); END IF;
  IF NOT TVX_FITS_TINY(group_name) THEN CALL TVX_REFUSE_SIZE(); END IF;
  SET SESSION foreign_key_checks = 1, SESSION unique_checks = 1;
  IF action = 'ADD' THEN
    INSERT IGNORE INTO GROUPTABLE (NAME, UID, RECORDPERMISSION, GROUPPERMISSIONPREVAILS) VALUES (group_name, user_id, 7, 1);
  ELSEIF action = 'RENAME' THEN
    UPDATE GROUPTABLE SET NAME = group_name WHERE UID = user_id;
  ELSEIF action = 'DELETE' THEN
    DELETE FROM GROUPTABLE WHERE UID = user_id;
  ELSE
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'No such change';
  END IF;
  IF ROW_COUNT() = 0 AND (action <> 'RENAME' OR NOT EXISTS (SELECT 1 FROM GROUPTABLE WHERE UID = user_id)) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  SET SESSION foreign_key_checks = fk, SESSION unique_checks = uc;
END //

DELIMITER ;
