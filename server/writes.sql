-- Every write of an ordinary account, as one call of a routine each: a distant server is then
-- asked once instead of once a statement, and an ordinary account, which holds no right to
-- write a table itself, writes only here. Installed after server/rules.sql.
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
--   45030  a value over the store's limit for it (nothing written)
-- check_key 0 leaves the master-password row unchecked (the client holds no key).
-- recent_user: the user whose recently added (or modified) list takes the
-- record, its oldest rows giving way beyond recent_limit; NULL for none.

DELIMITER //

-- The parts every write below shares. SIGNALs here reach the calling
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
--   45026  a value is longer than the store keeps (nothing written;
--          TVX_REFUSE_LONG)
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

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REFUSE_LONG()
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
      CALL TVX_REFUSE_LONG();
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
  IF NOT TVX_FITS_TINY(group_name) THEN CALL TVX_REFUSE_LONG(); END IF;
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
  IF NOT TVX_FITS_TINY(group_name) THEN CALL TVX_REFUSE_LONG(); END IF;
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
    CALL TVX_REFUSE_LONG();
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
  IF CHAR_LENGTH(font_name) > 32 THEN CALL TVX_REFUSE_LONG(); END IF;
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
      IF CHAR_LENGTH(value) > 16 THEN CALL TVX_REFUSE_LONG(); END IF;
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
  IF CHAR_LENGTH(window_pos) > 260 THEN CALL TVX_REFUSE_LONG(); END IF;
  UPDATE APPPREFTABLE SET WINDOWPOS = window_pos, DETAILPANEWIDTH = pane_width WHERE USERID = user_id;
END //

-- The hint question's number, the enciphered hint and question, at most
-- 4096 bytes each, in one statement.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_SAVE_HINT(
  user_id VARCHAR(16), question_number INT, answer LONGBLOB, question LONGBLOB)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_OWN_ROW(user_id);
  IF IFNULL(LENGTH(answer), 0) > 4096 OR IFNULL(LENGTH(question), 0) > 4096 THEN CALL TVX_REFUSE_LONG(); END IF;
  UPDATE APPPREFTABLE SET HINTQNO = question_number, HINTQANSWER = answer, HINTQUESTION = question
    WHERE USERID = user_id;
END //

-- The enciphered copy of an account's password (at most 4096 bytes): the
-- account's own while it may change its password, or an administrator's.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_SET_PASSWORD_COPY(copy LONGBLOB, user_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_OWN_ROW(user_id);
  IF IFNULL(LENGTH(copy), 0) > 4096 THEN CALL TVX_REFUSE_LONG(); END IF;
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
  IF NOT TVX_FITS_TINY(group_name) THEN CALL TVX_REFUSE_LONG(); END IF;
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


-- Records, attachments, icons, the event log and the recent lists ----------
-- SQL SECURITY DEFINER: an ordinary account holds no write right on these
-- tables and writes them only here. Each routine checks the session's
-- account (USER() still names it inside) before it writes, and takes dates,
-- user names and row keys from the server; session settings that would
-- change how rows are numbered or checked are put back first
-- (TVX_PLAIN_SESSION). Sizes accepted (answer 45030 beyond them): an event's
-- text 255 characters, its id 64, its description 4,096; a record field's or
-- a custom field name's cipher 255 bytes, a note's 65,536; an attachment's
-- name and key 255 bytes, its contents 1,114,112 (a file under 1 MiB,
-- enciphered); a custom icon 65,536 bytes; 100 records a recent-list call,
-- 2,000 records and 5,000 event rows an import's call.

-- Who stored each custom icon: only that account or an administrator
-- replaces or deletes it. Icons stored before have no owner here.
CREATE TABLE IF NOT EXISTS TVXICONOWNERS (
  ICONINDEX INT NOT NULL,
  USERID    VARCHAR(16) NOT NULL,
  PRIMARY KEY (ICONINDEX)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The rules these routines replace.
DROP TRIGGER IF EXISTS TVX_EVENT_INSERT;
DROP TRIGGER IF EXISTS TVX_EVENT_UPDATE;
DROP TRIGGER IF EXISTS TVX_MOSTVIEWED_KEY;
DROP TRIGGER IF EXISTS TVX_RECENTLYVIEWED_KEY;
DROP TRIGGER IF EXISTS TVX_RECENTLYMODIFIED_KEY;
DROP TRIGGER IF EXISTS TVX_RECENTLYADDED_KEY;
DROP TRIGGER IF EXISTS TVX_ICON_INSERT;
DROP TRIGGER IF EXISTS TVX_ICON_DELETE;
DROP PROCEDURE IF EXISTS TVX_CHECK_ROW_KEY;

DELIMITER //

-- A caller's insert_id would use up a table's numbering for everyone, its
-- increment and offset spread it; the store's keys and links are checked
-- whatever the caller turned off.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_PLAIN_SESSION()
SQL SECURITY DEFINER NO SQL
BEGIN
  SET SESSION insert_id = 0;
  SET SESSION auto_increment_increment = @@GLOBAL.auto_increment_increment,
      SESSION auto_increment_offset = @@GLOBAL.auto_increment_offset,
      SESSION foreign_key_checks = 1, SESSION unique_checks = 1;
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REFUSE_SIZE(what VARCHAR(64))
SQL SECURITY DEFINER NO SQL
BEGIN
  DECLARE text VARCHAR(128) DEFAULT CONCAT(what, ' is over the store''s limit');
  SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45030, MESSAGE_TEXT = text;
END//

-- 1 when every field cipher fits its column and the note its limit.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' FUNCTION TVX_RECORD_FITS(
  f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB, note LONGBLOB)
RETURNS TINYINT
DETERMINISTIC NO SQL
RETURN GREATEST(IFNULL(LENGTH(f1), 0), IFNULL(LENGTH(f2), 0), IFNULL(LENGTH(f3), 0), IFNULL(LENGTH(f4), 0),
                IFNULL(LENGTH(f5), 0), IFNULL(LENGTH(f6), 0), IFNULL(LENGTH(f7), 0), IFNULL(LENGTH(f8), 0),
                IFNULL(LENGTH(f9), 0), IFNULL(LENGTH(f10), 0)) <= 255
       AND IFNULL(LENGTH(note), 0) <= 65536//

-- The one writer of event rows: the date (the server's clock and zone, not
-- the session's), the user name and the computer (the connection's host)
-- are the server's; the caller gives the event, its id and description.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_PUT_EVENT(
  log_event LONGTEXT CHARACTER SET utf8mb4, log_id LONGTEXT CHARACTER SET utf8mb4,
  log_description LONGTEXT CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE zone VARCHAR(64) DEFAULT @@SESSION.time_zone;
  DECLARE stamp VARCHAR(32);
  IF TVX_ACTIVE_USERID() IS NULL AND NOT TVX_UNRULED() THEN CALL TVX_REFUSE(); END IF;
  IF IFNULL(CHAR_LENGTH(log_event), 0) > 255 OR IFNULL(CHAR_LENGTH(log_id), 0) > 64
     OR IFNULL(CHAR_LENGTH(log_description), 0) > 4096 THEN
    CALL TVX_REFUSE_SIZE('An event row');
  END IF;
  SET SESSION time_zone = @@GLOBAL.time_zone;
  SET stamp = DATE_FORMAT(SYSDATE(), '%Y-%m-%d %H:%i:%s');
  SET SESSION time_zone = zone;
  CALL TVX_PLAIN_SESSION();
  INSERT INTO EVENTLOGGERTABLE (EVENT, TOLVANID, DESCRIPTION, DATE, USERNAME, COMPUTERNAME)
    VALUES (log_event, log_id, log_description, stamp, SUBSTRING_INDEX(USER(), '@', 1),
            SUBSTRING_INDEX(USER(), '@', -1));
END//

-- An event row of the client's own.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_LOG_EVENT(
  log_event LONGTEXT CHARACTER SET utf8mb4, log_id LONGTEXT CHARACTER SET utf8mb4,
  log_description LONGTEXT CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
CALL TVX_PUT_EVENT(log_event, log_id, log_description)//

-- An import's event rows, a JSON array of [event, id, description] arrays,
-- in their order, in one statement.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_LOG_EVENTS(log_rows LONGTEXT CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE zone VARCHAR(64) DEFAULT @@SESSION.time_zone;
  DECLARE stamp VARCHAR(32);
  IF TVX_ACTIVE_USERID() IS NULL AND NOT TVX_UNRULED() THEN CALL TVX_REFUSE(); END IF;
  IF NOT IFNULL(JSON_VALID(log_rows) AND JSON_TYPE(log_rows) = 'ARRAY', 0) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45025, MESSAGE_TEXT = 'A list is not an array of rows';
  END IF;
  IF JSON_LENGTH(log_rows) > 5000
     OR EXISTS (SELECT 1 FROM JSON_TABLE(log_rows, '$[*]' COLUMNS (E LONGTEXT CHARACTER SET utf8mb4 PATH '$[0]',
                                                                  I LONGTEXT CHARACTER SET utf8mb4 PATH '$[1]',
                                                                  D LONGTEXT CHARACTER SET utf8mb4 PATH '$[2]')) j
                WHERE CHAR_LENGTH(j.E) > 255 OR CHAR_LENGTH(j.I) > 64 OR CHAR_LENGTH(j.D) > 4096) THEN
    CALL TVX_REFUSE_SIZE('An event row');
  END IF;
  SET SESSION time_zone = @@GLOBAL.time_zone;
  SET stamp = DATE_FORMAT(SYSDATE(), '%Y-%m-%d %H:%i:%s');
  SET SESSION time_zone = zone;
  CALL TVX_PLAIN_SESSION();
  INSERT INTO EVENTLOGGERTABLE (EVENT, TOLVANID, DESCRIPTION, DATE, USERNAME, COMPUTERNAME)
    SELECT j.E, j.I, j.D, stamp, SUBSTRING_INDEX(USER(), '@', 1), SUBSTRING_INDEX(USER(), '@', -1)
      FROM JSON_TABLE(log_rows, '$[*]' COLUMNS (AT FOR ORDINALITY, E LONGTEXT CHARACTER SET utf8mb4 PATH '$[0]',
                                               I LONGTEXT CHARACTER SET utf8mb4 PATH '$[1]',
                                               D LONGTEXT CHARACTER SET utf8mb4 PATH '$[2]')) j
      ORDER BY j.AT;
END//

-- The event row of a write, in its transaction. A refused row does not
-- undo the write (as when the row is stored on its own); a deadlock or a
-- lock wait that ran out undoes both. Only inside the transaction: one the
-- server undid under the routine would leave the row to go in on its own,
-- and the client's retry of the write to log it a second time. The date,
-- user and computer given are not used (TVX_PUT_EVENT).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_LOG_WRITE(
  log_event LONGTEXT CHARACTER SET utf8mb4, log_id LONGTEXT CHARACTER SET utf8mb4,
  log_description LONGTEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4,
  OUT refused TINYINT)
SQL SECURITY DEFINER MODIFIES SQL DATA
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
  IF NOT @@in_transaction THEN
    SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Transaction rolled back by the server';
  END IF;
  CALL TVX_PUT_EVENT(log_event, log_id, log_description);
END//

-- The rows table of one of the session's recent lists; NULL for no such list.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' FUNCTION TVX_RECENT_ROWS(which VARCHAR(16))
RETURNS VARCHAR(64)
DETERMINISTIC NO SQL
RETURN CASE which WHEN 'MOSTVIEWED' THEN 'MOSTVIEWEDROWS' WHEN 'VIEWED' THEN 'RECENTLYVIEWEDROWS'
                  WHEN 'MODIFIED' THEN 'RECENTLYMODIFIEDROWS' WHEN 'ADDED' THEN 'RECENTLYADDEDROWS' END//

-- The session's own list and user: refused for a disabled account or a list
-- that is not one.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_RECENT(which VARCHAR(16), OUT me VARCHAR(16))
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  SET me = TVX_ACTIVE_USERID();
  IF me IS NULL OR TVX_RECENT_ROWS(which) IS NULL THEN CALL TVX_REFUSE(); END IF;
END//

-- A record's row of the session's recently added or modified list, as the
-- client writes it on its own: the user's oldest rows give way until there
-- is room, then the record's row; a record there already stays where it is.
-- A refused row does not undo the write; a deadlock undoes both. Only
-- whether recent_user is NULL counts: the list is the session's own.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_NOTE_RECENT(
  which VARCHAR(8), recent_user VARCHAR(16), record_id VARCHAR(16), recent_limit INT, OUT refused TINYINT)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE failure INT DEFAULT 0;
  DECLARE me VARCHAR(16) CHARACTER SET utf8mb4;
  DECLARE keep INT DEFAULT LEAST(GREATEST(IFNULL(recent_limit, 1), 1), 100) - 1;
  DECLARE statement_text VARCHAR(200) DEFAULT CONCAT('INSERT IGNORE INTO ', TVX_RECENT_ROWS(which),
                                                     ' (USERID, RECORDID) VALUES (?, ?)');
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
  CALL TVX_CHECK_RECENT(which, me);
  IF refused = 0 AND recent_user IS NOT NULL THEN
    CALL TVX_PLAIN_SESSION();
    IF which = 'ADDED' OR NOT EXISTS (SELECT 1 FROM RECENTLYMODIFIEDROWS WHERE USERID = me AND RECORDID = record_id) THEN
      CALL TVX_KEEP_NEWEST_RECENT(which, me, keep);
      EXECUTE IMMEDIATE statement_text USING me, record_id;
    END IF;
  END IF;
END//

-- All but the user's newest `keep` rows of a list go.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_KEEP_NEWEST_RECENT(
  which VARCHAR(16), me VARCHAR(16), keep INT)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE rows_table VARCHAR(64) DEFAULT TVX_RECENT_ROWS(which);
  DECLARE all_rows VARCHAR(200) DEFAULT CONCAT('DELETE FROM ', rows_table, ' WHERE USERID = ?');
  DECLARE older_rows VARCHAR(300) DEFAULT
    CONCAT('DELETE FROM ', rows_table, ' WHERE USERID = ? AND ROWKEY < (SELECT MIN(ROWKEY) FROM ',
           '(SELECT ROWKEY FROM ', rows_table, ' WHERE USERID = ? ORDER BY ROWKEY DESC LIMIT ?) AS kept)');
  IF keep <= 0 THEN
    EXECUTE IMMEDIATE all_rows USING me;
  ELSE
    EXECUTE IMMEDIATE older_rows USING me, me, keep;
  END IF;
END//

-- Records (a JSON array of identifiers, in order) onto the end of one of the
-- session's lists; only records it sees. 45021 when none went in.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_ADD_RECENT(
  which VARCHAR(16), record_ids LONGTEXT CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE me VARCHAR(16) CHARACTER SET utf8mb4;
  DECLARE statement_text VARCHAR(400) DEFAULT
    CONCAT('INSERT IGNORE INTO ', TVX_RECENT_ROWS(which), ' (USERID, RECORDID) ',
           'SELECT ?, r.RECORDID FROM JSON_TABLE(?, ''$[*]'' COLUMNS (AT FOR ORDINALITY, ',
           'ID VARCHAR(16) PATH ''$'')) j JOIN RECORDROWS r ON r.RECORDID = j.ID ',
           'WHERE TVX_SEES_GROUP(r.GROUPUID) ORDER BY j.AT');
  CALL TVX_CHECK_RECENT(which, me);
  IF NOT IFNULL(JSON_VALID(record_ids) AND JSON_TYPE(record_ids) = 'ARRAY', 0) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45025, MESSAGE_TEXT = 'A list is not an array of identifiers';
  END IF;
  IF JSON_LENGTH(record_ids) > 100 THEN CALL TVX_REFUSE_SIZE('A recent list'); END IF;
  CALL TVX_PLAIN_SESSION();
  EXECUTE IMMEDIATE statement_text USING me, record_ids;
  IF ROW_COUNT() <= 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REMOVE_RECENT(which VARCHAR(16), record_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE me VARCHAR(16) CHARACTER SET utf8mb4;
  DECLARE statement_text VARCHAR(200) DEFAULT
    CONCAT('DELETE FROM ', TVX_RECENT_ROWS(which), ' WHERE RECORDID = ? AND USERID = ?');
  CALL TVX_CHECK_RECENT(which, me);
  EXECUTE IMMEDIATE statement_text USING record_id, me;
END//

-- Only the session's newest `keep` rows of a list stay.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_TRIM_RECENT(which VARCHAR(16), keep INT)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE me VARCHAR(16) CHARACTER SET utf8mb4;
  CALL TVX_CHECK_RECENT(which, me);
  CALL TVX_KEEP_NEWEST_RECENT(which, me, IFNULL(keep, 0));
END//

-- The group of a record the session sees, for a write with one of `bits`
-- of the record word there: 45021 for a record gone (or out of its sight),
-- 45001 without the bits.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_RECORD_WRITE(
  record_id VARCHAR(16), bits INT, OUT group_uid VARCHAR(16))
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  SET group_uid = (SELECT GROUPUID FROM RECORDROWS WHERE RECORDID = record_id);
  IF group_uid IS NULL OR NOT TVX_SEES_GROUP(group_uid) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  IF NOT TVX_MAY_RECORD(group_uid, bits) THEN CALL TVX_REFUSE(); END IF;
END//

-- A record write's beginning: its own transaction, or a savepoint in the
-- caller's (an import's), and the master-password row compared with the
-- bytes the client holds (check_key 0: unchecked).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_BEGIN_RECORD_WRITE(
  check_key TINYINT, key_row LONGBLOB, began TINYINT)
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  IF began THEN
    START TRANSACTION;
  END IF;
  IF check_key AND NOT (TVX_MASTER_PASSWORD(0) <=> key_row) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45020, MESSAGE_TEXT = 'The master password was changed';
  END IF;
END//

-- Undoes a failed record write: its transaction, or its part of the caller's.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_UNDO_RECORD_WRITE(began TINYINT)
SQL SECURITY DEFINER NO SQL
BEGIN
  DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN END; -- a transaction the server undid already
  IF began THEN
    ROLLBACK;
  ELSE
    ROLLBACK TO SAVEPOINT TVX_RECORD_WRITE;
  END IF;
END//

-- check_key 0 leaves the master-password row unchecked. recent_user: NULL
-- for no recent-list row, else the session's own list takes it. The log's
-- date, user and computer given are not used.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_ADD_RECORD(
  check_key TINYINT, key_row LONGBLOB,
  record_id VARCHAR(16), group_uid VARCHAR(16), type_uid VARCHAR(16),
  f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB, note LONGBLOB,
  has_attachment TINYINT, customised TINYINT, view_count BIGINT,
  type_icon INT, type_mask INT,
  t1 LONGBLOB, t2 LONGBLOB, t3 LONGBLOB, t4 LONGBLOB, t5 LONGBLOB,
  t6 LONGBLOB, t7 LONGBLOB, t8 LONGBLOB, t9 LONGBLOB, t10 LONGBLOB,
  log_event LONGTEXT CHARACTER SET utf8mb4, log_id LONGTEXT CHARACTER SET utf8mb4,
  log_description LONGTEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4,
  recent_user VARCHAR(16), recent_limit INT)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE recent_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE began TINYINT DEFAULT NOT @@in_transaction;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    -- Stored, the side rows aside: the client commits.
    IF failure NOT IN (45022, 45023, 45024) THEN
      CALL TVX_UNDO_RECORD_WRITE(began);
    END IF;
    RESIGNAL;
  END;
  IF NOT began THEN
    SAVEPOINT TVX_RECORD_WRITE;
  END IF;
  CALL TVX_BEGIN_RECORD_WRITE(check_key, key_row, began);
  IF NOT TVX_RECORD_FITS(f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, note)
     OR NOT TVX_RECORD_FITS(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, NULL) THEN
    CALL TVX_REFUSE_SIZE('A record');
  END IF;
  CALL TVX_CHECK_RECORD(group_uid, type_uid, 1);
  CALL TVX_PLAIN_SESSION();
  INSERT IGNORE INTO RECORDROWS (RECORDID, GROUPUID, TYPEUID, FIELD1, FIELD2, FIELD3, FIELD4, FIELD5, FIELD6,
                                 FIELD7, FIELD8, FIELD9, FIELD10, NOTE, HASATTACHMENT, HASCUSTOMFIELD, VIEWCOUNT)
    VALUES (record_id, group_uid, type_uid, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, note, has_attachment,
            customised, GREATEST(IFNULL(view_count, 0), 0));
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  IF customised THEN
    REPLACE INTO CUSTOMTYPEROWS VALUES (record_id, type_icon, type_mask, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10);
  END IF;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, NULL, NULL, NULL, log_refused);
  IF recent_user IS NOT NULL THEN
    CALL TVX_NOTE_RECENT('ADDED', recent_user, record_id, recent_limit, recent_refused);
  END IF;
  CALL TVX_END_WRITE(log_refused, recent_refused);
END//

-- The rest of an edit whose transaction the client began: it locked the
-- master-password row and the record's rows and compared them with its copy.
-- An edit needs the edit bit in the record's group; a move to another group
-- the add bit there too.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REPLACE_RECORD(
  record_id VARCHAR(16), group_uid VARCHAR(16), type_uid VARCHAR(16),
  f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB, note LONGBLOB,
  has_attachment TINYINT, customised TINYINT, write_type TINYINT,
  type_icon INT, type_mask INT,
  t1 LONGBLOB, t2 LONGBLOB, t3 LONGBLOB, t4 LONGBLOB, t5 LONGBLOB,
  t6 LONGBLOB, t7 LONGBLOB, t8 LONGBLOB, t9 LONGBLOB, t10 LONGBLOB,
  log_event LONGTEXT CHARACTER SET utf8mb4, log_id LONGTEXT CHARACTER SET utf8mb4,
  log_description LONGTEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4,
  recent_user VARCHAR(16), recent_limit INT)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE recent_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE old_group VARCHAR(16) CHARACTER SET utf8mb4;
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
  IF NOT TVX_RECORD_FITS(f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, note)
     OR NOT TVX_RECORD_FITS(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, NULL) THEN
    CALL TVX_REFUSE_SIZE('A record');
  END IF;
  CALL TVX_CHECK_RECORD_WRITE(record_id, 2, old_group);
  IF NOT (group_uid <=> old_group) THEN
    CALL TVX_CHECK_RECORD(group_uid, type_uid, 1);
  END IF;
  CALL TVX_PLAIN_SESSION();
  UPDATE RECORDROWS SET GROUPUID = group_uid, TYPEUID = type_uid, FIELD1 = f1, FIELD2 = f2, FIELD3 = f3,
                        FIELD4 = f4, FIELD5 = f5, FIELD6 = f6, FIELD7 = f7, FIELD8 = f8, FIELD9 = f9,
                        FIELD10 = f10, NOTE = note, HASATTACHMENT = has_attachment, HASCUSTOMFIELD = customised
    WHERE RECORDID = record_id;
  IF write_type THEN
    REPLACE INTO CUSTOMTYPEROWS VALUES (record_id, type_icon, type_mask, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10);
  END IF;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, NULL, NULL, NULL, log_refused);
  IF recent_user IS NOT NULL THEN
    CALL TVX_NOTE_RECENT('MODIFIED', recent_user, record_id, recent_limit, recent_refused);
  END IF;
  CALL TVX_END_WRITE(log_refused, recent_refused);
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_DELETE_RECORD(
  check_key TINYINT, key_row LONGBLOB, record_id VARCHAR(16),
  log_event LONGTEXT CHARACTER SET utf8mb4, log_id LONGTEXT CHARACTER SET utf8mb4,
  log_description LONGTEXT CHARACTER SET utf8mb4, log_date VARCHAR(32) CHARACTER SET utf8mb4,
  log_user VARCHAR(80) CHARACTER SET utf8mb4, log_computer VARCHAR(255) CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE log_refused TINYINT DEFAULT 0;
  DECLARE failure INT DEFAULT 0;
  DECLARE began TINYINT DEFAULT NOT @@in_transaction;
  DECLARE old_group VARCHAR(16) CHARACTER SET utf8mb4;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 failure = MYSQL_ERRNO;
    -- Stored, the side rows aside: the client commits.
    IF failure NOT IN (45022, 45023, 45024) THEN
      CALL TVX_UNDO_RECORD_WRITE(began);
    END IF;
    RESIGNAL;
  END;
  IF NOT began THEN
    SAVEPOINT TVX_RECORD_WRITE;
  END IF;
  CALL TVX_BEGIN_RECORD_WRITE(check_key, key_row, began);
  CALL TVX_CHECK_RECORD_WRITE(record_id, 4, old_group);
  CALL TVX_PLAIN_SESSION();
  DELETE FROM RECORDROWS WHERE RECORDID = record_id;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  CALL TVX_LOG_WRITE(log_event, log_id, log_description, NULL, NULL, NULL, log_refused);
  CALL TVX_END_WRITE(log_refused, 0);
END//

-- An import's run of new records in one call, inside the import's
-- transaction (its savepoint undoes a refused run): a JSON array of rows
-- [id, group, type, has attachment, customised, view count, icon, mask,
-- ten field ciphers, the note's, ten custom field name ciphers], ciphers in
-- hexadecimal. 45021 when a row was not added (an identifier stored).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_ADD_RECORDS(record_rows LONGTEXT CHARACTER SET utf8mb4)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE done TINYINT DEFAULT 0;
  DECLARE g VARCHAR(16) CHARACTER SET utf8mb4;
  DECLARE t VARCHAR(16) CHARACTER SET utf8mb4;
  DECLARE pairs CURSOR FOR
    SELECT DISTINCT j.G, j.T FROM JSON_TABLE(record_rows, '$[*]' COLUMNS (G VARCHAR(16) PATH '$[1]',
                                                                        T VARCHAR(16) PATH '$[2]')) j;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
  IF NOT IFNULL(JSON_VALID(record_rows) AND JSON_TYPE(record_rows) = 'ARRAY', 0) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45025, MESSAGE_TEXT = 'A list is not an array of rows';
  END IF;
  IF JSON_LENGTH(record_rows) > 2000 THEN CALL TVX_REFUSE_SIZE('An import''s run'); END IF;
  OPEN pairs;
  walk: LOOP
    FETCH pairs INTO g, t;
    IF done THEN LEAVE walk; END IF;
    CALL TVX_CHECK_RECORD(g, t, 1);
  END LOOP;
  CLOSE pairs;
  -- Ciphers in hexadecimal: two characters a byte.
  IF EXISTS (SELECT 1 FROM JSON_TABLE(record_rows, '$[*]' COLUMNS (
        AT FOR ORDINALITY, ID VARCHAR(16) PATH '$[0]', G VARCHAR(16) PATH '$[1]', T VARCHAR(16) PATH '$[2]',
        A TINYINT PATH '$[3]', C TINYINT PATH '$[4]', V BIGINT PATH '$[5]', I INT PATH '$[6]', M INT PATH '$[7]',
        F1 LONGTEXT PATH '$[8]', F2 LONGTEXT PATH '$[9]', F3 LONGTEXT PATH '$[10]', F4 LONGTEXT PATH '$[11]',
        F5 LONGTEXT PATH '$[12]', F6 LONGTEXT PATH '$[13]', F7 LONGTEXT PATH '$[14]', F8 LONGTEXT PATH '$[15]',
        F9 LONGTEXT PATH '$[16]', F10 LONGTEXT PATH '$[17]', N LONGTEXT PATH '$[18]',
        T1 LONGTEXT PATH '$[19]', T2 LONGTEXT PATH '$[20]', T3 LONGTEXT PATH '$[21]', T4 LONGTEXT PATH '$[22]',
        T5 LONGTEXT PATH '$[23]', T6 LONGTEXT PATH '$[24]', T7 LONGTEXT PATH '$[25]', T8 LONGTEXT PATH '$[26]',
        T9 LONGTEXT PATH '$[27]', T10 LONGTEXT PATH '$[28]')) j
             WHERE GREATEST(IFNULL(CHAR_LENGTH(F1), 0), IFNULL(CHAR_LENGTH(F2), 0), IFNULL(CHAR_LENGTH(F3), 0),
                            IFNULL(CHAR_LENGTH(F4), 0), IFNULL(CHAR_LENGTH(F5), 0), IFNULL(CHAR_LENGTH(F6), 0),
                            IFNULL(CHAR_LENGTH(F7), 0), IFNULL(CHAR_LENGTH(F8), 0), IFNULL(CHAR_LENGTH(F9), 0),
                            IFNULL(CHAR_LENGTH(F10), 0), IFNULL(CHAR_LENGTH(T1), 0), IFNULL(CHAR_LENGTH(T2), 0),
                            IFNULL(CHAR_LENGTH(T3), 0), IFNULL(CHAR_LENGTH(T4), 0), IFNULL(CHAR_LENGTH(T5), 0),
                            IFNULL(CHAR_LENGTH(T6), 0), IFNULL(CHAR_LENGTH(T7), 0), IFNULL(CHAR_LENGTH(T8), 0),
                            IFNULL(CHAR_LENGTH(T9), 0), IFNULL(CHAR_LENGTH(T10), 0)) > 510
                OR CHAR_LENGTH(N) > 131072) THEN
    CALL TVX_REFUSE_SIZE('A record');
  END IF;
  CALL TVX_PLAIN_SESSION();
  INSERT IGNORE INTO RECORDROWS (RECORDID, GROUPUID, TYPEUID, FIELD1, FIELD2, FIELD3, FIELD4, FIELD5, FIELD6,
                                 FIELD7, FIELD8, FIELD9, FIELD10, NOTE, HASATTACHMENT, HASCUSTOMFIELD, VIEWCOUNT)
    SELECT ID, G, T, UNHEX(F1), UNHEX(F2), UNHEX(F3), UNHEX(F4), UNHEX(F5), UNHEX(F6), UNHEX(F7), UNHEX(F8),
           UNHEX(F9), UNHEX(F10), UNHEX(N), A, C, GREATEST(IFNULL(V, 0), 0)
      FROM JSON_TABLE(record_rows, '$[*]' COLUMNS (
        AT FOR ORDINALITY, ID VARCHAR(16) PATH '$[0]', G VARCHAR(16) PATH '$[1]', T VARCHAR(16) PATH '$[2]',
        A TINYINT PATH '$[3]', C TINYINT PATH '$[4]', V BIGINT PATH '$[5]', I INT PATH '$[6]', M INT PATH '$[7]',
        F1 LONGTEXT PATH '$[8]', F2 LONGTEXT PATH '$[9]', F3 LONGTEXT PATH '$[10]', F4 LONGTEXT PATH '$[11]',
        F5 LONGTEXT PATH '$[12]', F6 LONGTEXT PATH '$[13]', F7 LONGTEXT PATH '$[14]', F8 LONGTEXT PATH '$[15]',
        F9 LONGTEXT PATH '$[16]', F10 LONGTEXT PATH '$[17]', N LONGTEXT PATH '$[18]',
        T1 LONGTEXT PATH '$[19]', T2 LONGTEXT PATH '$[20]', T3 LONGTEXT PATH '$[21]', T4 LONGTEXT PATH '$[22]',
        T5 LONGTEXT PATH '$[23]', T6 LONGTEXT PATH '$[24]', T7 LONGTEXT PATH '$[25]', T8 LONGTEXT PATH '$[26]',
        T9 LONGTEXT PATH '$[27]', T10 LONGTEXT PATH '$[28]')) j
      ORDER BY AT;
  IF ROW_COUNT() <> JSON_LENGTH(record_rows) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  INSERT INTO CUSTOMTYPEROWS (RECORDID, ICONID, MASKS, FIELD1, FIELD2, FIELD3, FIELD4, FIELD5, FIELD6, FIELD7,
                              FIELD8, FIELD9, FIELD10)
    SELECT ID, I, M, UNHEX(T1), UNHEX(T2), UNHEX(T3), UNHEX(T4), UNHEX(T5), UNHEX(T6), UNHEX(T7), UNHEX(T8),
           UNHEX(T9), UNHEX(T10)
      FROM JSON_TABLE(record_rows, '$[*]' COLUMNS (
        AT FOR ORDINALITY, ID VARCHAR(16) PATH '$[0]', G VARCHAR(16) PATH '$[1]', T VARCHAR(16) PATH '$[2]',
        A TINYINT PATH '$[3]', C TINYINT PATH '$[4]', V BIGINT PATH '$[5]', I INT PATH '$[6]', M INT PATH '$[7]',
        F1 LONGTEXT PATH '$[8]', F2 LONGTEXT PATH '$[9]', F3 LONGTEXT PATH '$[10]', F4 LONGTEXT PATH '$[11]',
        F5 LONGTEXT PATH '$[12]', F6 LONGTEXT PATH '$[13]', F7 LONGTEXT PATH '$[14]', F8 LONGTEXT PATH '$[15]',
        F9 LONGTEXT PATH '$[16]', F10 LONGTEXT PATH '$[17]', N LONGTEXT PATH '$[18]',
        T1 LONGTEXT PATH '$[19]', T2 LONGTEXT PATH '$[20]', T3 LONGTEXT PATH '$[21]', T4 LONGTEXT PATH '$[22]',
        T5 LONGTEXT PATH '$[23]', T6 LONGTEXT PATH '$[24]', T7 LONGTEXT PATH '$[25]', T8 LONGTEXT PATH '$[26]',
        T9 LONGTEXT PATH '$[27]', T10 LONGTEXT PATH '$[28]')) j
      WHERE C ORDER BY AT;
END//

-- A record's attachment, written with the add or edit bit in its group.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_PUT_ATTACHMENT(
  record_id VARCHAR(16), attachment_name LONGBLOB, pass_key LONGBLOB, contents LONGBLOB)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE group_uid VARCHAR(16) CHARACTER SET utf8mb4;
  IF IFNULL(LENGTH(attachment_name), 0) > 255 OR IFNULL(LENGTH(pass_key), 0) > 255
     OR IFNULL(LENGTH(contents), 0) > 1114112 THEN
    CALL TVX_REFUSE_SIZE('An attachment');
  END IF;
  CALL TVX_CHECK_RECORD_WRITE(record_id, 3, group_uid);
  CALL TVX_PLAIN_SESSION();
  REPLACE INTO ATTACHMENTROWS (RECORDID, ATTACHMENTNAME, ENCRYPTIONKEY, DATA)
    VALUES (record_id, attachment_name, pass_key, contents);
END//

-- A new name and key of a stored attachment (its contents stay).
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_RENAME_ATTACHMENT(
  attachment_name LONGBLOB, pass_key LONGBLOB, record_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE group_uid VARCHAR(16) CHARACTER SET utf8mb4;
  IF IFNULL(LENGTH(attachment_name), 0) > 255 OR IFNULL(LENGTH(pass_key), 0) > 255 THEN
    CALL TVX_REFUSE_SIZE('An attachment');
  END IF;
  CALL TVX_CHECK_RECORD_WRITE(record_id, 3, group_uid);
  IF NOT EXISTS (SELECT 1 FROM ATTACHMENTROWS WHERE RECORDID = record_id) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  UPDATE ATTACHMENTROWS SET ATTACHMENTNAME = attachment_name, ENCRYPTIONKEY = pass_key WHERE RECORDID = record_id;
END//

-- A record's attachment removed, with the edit or delete bit.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_DELETE_ATTACHMENT(record_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE group_uid VARCHAR(16) CHARACTER SET utf8mb4;
  CALL TVX_CHECK_RECORD_WRITE(record_id, 6, group_uid);
  DELETE FROM ATTACHMENTROWS WHERE RECORDID = record_id;
END//

-- A duplicate's attachment: the row of a record the session sees, copied.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_COPY_ATTACHMENT(
  record_id VARCHAR(16), source_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE group_uid VARCHAR(16) CHARACTER SET utf8mb4;
  DECLARE source_group VARCHAR(16) CHARACTER SET utf8mb4;
  CALL TVX_CHECK_RECORD_WRITE(record_id, 3, group_uid);
  SET source_group = (SELECT GROUPUID FROM RECORDROWS WHERE RECORDID = source_id);
  IF source_group IS NULL OR NOT TVX_SEES_GROUP(source_group)
     OR NOT EXISTS (SELECT 1 FROM ATTACHMENTROWS WHERE RECORDID = source_id) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  CALL TVX_PLAIN_SESSION();
  INSERT INTO ATTACHMENTROWS (RECORDID, ATTACHMENTNAME, ENCRYPTIONKEY, DATA)
    SELECT record_id, ATTACHMENTNAME, ENCRYPTIONKEY, DATA FROM ATTACHMENTROWS WHERE RECORDID = source_id;
END//

-- A record's custom field set, written with the add or edit bit, removed
-- with edit or delete.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_PUT_CUSTOM_TYPE(
  record_id VARCHAR(16), type_icon INT, type_mask INT,
  t1 LONGBLOB, t2 LONGBLOB, t3 LONGBLOB, t4 LONGBLOB, t5 LONGBLOB,
  t6 LONGBLOB, t7 LONGBLOB, t8 LONGBLOB, t9 LONGBLOB, t10 LONGBLOB)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE group_uid VARCHAR(16) CHARACTER SET utf8mb4;
  IF NOT TVX_RECORD_FITS(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, NULL) THEN CALL TVX_REFUSE_SIZE('A custom type'); END IF;
  CALL TVX_CHECK_RECORD_WRITE(record_id, 3, group_uid);
  CALL TVX_PLAIN_SESSION();
  REPLACE INTO CUSTOMTYPEROWS VALUES (record_id, type_icon, type_mask, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10);
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_DELETE_CUSTOM_TYPE(record_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE group_uid VARCHAR(16) CHARACTER SET utf8mb4;
  CALL TVX_CHECK_RECORD_WRITE(record_id, 6, group_uid);
  DELETE FROM CUSTOMTYPEROWS WHERE RECORDID = record_id;
END//

-- A view counted: anyone's who sees the record. In a transaction the
-- client commits, as the record writes: a cluster node's conflict then fails
-- the commit, and the client counts again.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_COUNT_VIEW(record_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE group_uid VARCHAR(16) CHARACTER SET utf8mb4;
  IF NOT @@in_transaction THEN
    START TRANSACTION;
  END IF;
  SET group_uid = (SELECT GROUPUID FROM RECORDROWS WHERE RECORDID = record_id);
  IF group_uid IS NOT NULL AND TVX_SEES_GROUP(group_uid) THEN
    UPDATE IGNORE RECORDROWS SET VIEWCOUNT = VIEWCOUNT + 1 WHERE RECORDID = record_id;
  END IF;
END//

-- A group's records moved to another group: the edit bit where they are,
-- the add bit where they go.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_MOVE_GROUP_RECORDS(
  group_uid VARCHAR(16), old_group VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  IF EXISTS (SELECT 1 FROM RECORDROWS WHERE GROUPUID = old_group) THEN
    IF NOT EXISTS (SELECT 1 FROM TVXGROUPKEYS WHERE UID = group_uid) THEN CALL TVX_REFUSE_LINK('group'); END IF;
    IF NOT (TVX_MAY_RECORD(old_group, 2) AND TVX_MAY_RECORD(group_uid, 1)) THEN CALL TVX_REFUSE(); END IF;
    CALL TVX_PLAIN_SESSION();
    UPDATE RECORDROWS SET GROUPUID = group_uid WHERE GROUPUID = old_group;
  END IF;
END//

-- A record's texts enciphered again (its group and type stay), with the
-- edit bit; in the caller's transaction.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REWRITE_RECORD(
  f1 LONGBLOB, f2 LONGBLOB, f3 LONGBLOB, f4 LONGBLOB, f5 LONGBLOB,
  f6 LONGBLOB, f7 LONGBLOB, f8 LONGBLOB, f9 LONGBLOB, f10 LONGBLOB, note LONGBLOB,
  has_attachment TINYINT, customised TINYINT, record_id VARCHAR(16))
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE group_uid VARCHAR(16) CHARACTER SET utf8mb4;
  IF NOT TVX_RECORD_FITS(f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, note) THEN CALL TVX_REFUSE_SIZE('A record'); END IF;
  CALL TVX_CHECK_RECORD_WRITE(record_id, 2, group_uid);
  UPDATE RECORDROWS SET FIELD1 = f1, FIELD2 = f2, FIELD3 = f3, FIELD4 = f4, FIELD5 = f5, FIELD6 = f6, FIELD7 = f7,
                        FIELD8 = f8, FIELD9 = f9, FIELD10 = f10, NOTE = note, HASATTACHMENT = has_attachment,
                        HASCUSTOMFIELD = customised
    WHERE RECORDID = record_id;
END//

-- Custom icons: stored by an active account under a free number (a number
-- taken answers 1062), replaced and deleted by the account that stored it
-- or an administrator.
CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_ICON(icon_index INT, icon LONGBLOB)
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  IF icon IS NULL OR LENGTH(icon) > 65536 OR IFNULL(icon_index, 0) <= 0 THEN CALL TVX_REFUSE_SIZE('An icon'); END IF;
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_CHECK_ICON_OWNER(icon_index INT)
SQL SECURITY DEFINER READS SQL DATA
BEGIN
  IF NOT EXISTS (SELECT 1 FROM CUSTOMICONTABLE WHERE ICONINDEX = icon_index) THEN
    SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 45021, MESSAGE_TEXT = 'No row changed';
  END IF;
  IF NOT (TVX_UNRULED() OR EXISTS (SELECT 1 FROM TVXICONOWNERS WHERE ICONINDEX = icon_index
                                                                AND USERID = TVX_ACTIVE_USERID())) THEN
    CALL TVX_REFUSE();
  END IF;
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_ADD_ICON(icon_index INT, icon LONGBLOB)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  DECLARE me VARCHAR(16) CHARACTER SET utf8mb4 DEFAULT TVX_ACTIVE_USERID();
  IF me IS NULL AND NOT TVX_UNRULED() THEN CALL TVX_REFUSE(); END IF;
  CALL TVX_CHECK_ICON(icon_index, icon);
  CALL TVX_PLAIN_SESSION();
  -- The picture first: a number taken stops here and keeps its owner.
  INSERT INTO CUSTOMICONTABLE (ICONINDEX, DATA) VALUES (icon_index, icon);
  REPLACE INTO TVXICONOWNERS (ICONINDEX, USERID) VALUES (icon_index, IFNULL(me, ''));
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_REPLACE_ICON(icon_index INT, icon LONGBLOB)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_ICON(icon_index, icon);
  CALL TVX_CHECK_ICON_OWNER(icon_index);
  UPDATE CUSTOMICONTABLE SET DATA = icon WHERE ICONINDEX = icon_index;
END//

CREATE OR REPLACE DEFINER = 'tvx_definer'@'localhost' PROCEDURE TVX_DELETE_ICON(icon_index INT)
SQL SECURITY DEFINER MODIFIES SQL DATA
BEGIN
  CALL TVX_CHECK_ICON_OWNER(icon_index);
  DELETE FROM CUSTOMICONTABLE WHERE ICONINDEX = icon_index;
  DELETE FROM TVXICONOWNERS WHERE ICONINDEX = icon_index;
END//

DELIMITER ;
