-- The store tool's administrator account on a server of one's own, with the
-- rights tvx-create-store needs and no more: no FILE, SUPER, PROCESS,
-- SHUTDOWN, RELOAD or replication rights. Run as the server's root (Debian:
-- sudo mariadb) with the new account's password in @tvx_admin_password:
--
--   printf "SET @tvx_admin_password='%s';\nSOURCE %s\n" "$password" admin-account.sql | sudo mariadb
--
-- The rights are global, not on tolvanexdb: the store's rules tell the tool's
-- account from store accounts by its holding no right on the store itself.
-- Everything on a database is needed to give the store's definer account all
-- of it; CREATE USER and SET USER make the store's accounts and its definer.
-- Narrow '%' to the hosts the administrator works from.
EXECUTE IMMEDIATE CONCAT('CREATE USER IF NOT EXISTS ''tvxadmin''@''%'' IDENTIFIED BY ',
                         QUOTE(@tvx_admin_password), ' REQUIRE SSL');
GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, REFERENCES, INDEX, ALTER,
      CREATE TEMPORARY TABLES, LOCK TABLES, EXECUTE, CREATE VIEW, SHOW VIEW,
      CREATE ROUTINE, ALTER ROUTINE, EVENT, TRIGGER, DELETE HISTORY,
      CREATE USER, SET USER
  ON *.* TO 'tvxadmin'@'%' WITH GRANT OPTION;
SET @tvx_admin_password = NULL;
