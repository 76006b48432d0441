-- The clinic database: documents, their field index and the change notifications listeners follow.
-- Every statement can run again on a database that already has it; schema_version tells later
-- migrations where a database stands.
\set ON_ERROR_STOP on
SET client_min_messages = warning;

BEGIN;
CREATE SCHEMA IF NOT EXISTS orvane;

CREATE TABLE IF NOT EXISTS orvane.schema_version (
    version integer NOT NULL
);
-- One set-up at a time, on a lock no client may take.
LOCK TABLE orvane.schema_version IN EXCLUSIVE MODE;
INSERT INTO orvane.schema_version (version) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM orvane.schema_version);

-- Version 1: documents and field index.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 1 THEN
        RETURN;
    END IF;

    CREATE SEQUENCE orvane.commit_seq;

    -- project: one database may hold several projects (the tests use one per case).
    -- data: the document in the client's binary document form; queries read the field index.
    CREATE TABLE orvane.documents (
        project     text COLLATE "C" NOT NULL,
        path        text COLLATE "C" NOT NULL,
        parent      text COLLATE "C" NOT NULL,
        grp         text COLLATE "C" NOT NULL,
        data        bytea NOT NULL,
        create_time bigint NOT NULL,
        update_time bigint NOT NULL,
        version     bigint NOT NULL,
        PRIMARY KEY (project, path)
    );
    CREATE INDEX documents_by_parent ON orvane.documents (project, parent, path);
    CREATE INDEX documents_by_group ON orvane.documents (project, grp, path);

    -- One row per field value of every document (mode 0) and per distinct element of an array field
    -- (mode 1). key is an order-preserving byte key of the value, so a filter or an ordering reads one
    -- range of an index instead of the whole collection.
    CREATE TABLE orvane.field_index (
        project text COLLATE "C" NOT NULL,
        parent  text COLLATE "C" NOT NULL,
        grp     text COLLATE "C" NOT NULL,
        field   text COLLATE "C" NOT NULL,
        mode    smallint NOT NULL,
        key     bytea NOT NULL,
        path    text COLLATE "C" NOT NULL,
        FOREIGN KEY (project, path) REFERENCES orvane.documents (project, path) ON DELETE CASCADE
    );
    CREATE INDEX field_index_by_parent ON orvane.field_index (project, parent, field, mode, key, path);
    CREATE INDEX field_index_by_group ON orvane.field_index (project, grp, field, mode, key, path);
    CREATE INDEX field_index_by_path ON orvane.field_index (project, path);

    -- Listeners of every client LISTEN on "orvane_changes"; the payload names the project and the
    -- collection a commit touched. Equal payloads of one transaction arrive once.
    CREATE FUNCTION orvane.notify_change() RETURNS trigger LANGUAGE plpgsql AS $fn$
    DECLARE
        r record;
    BEGIN
        IF TG_OP = 'DELETE' THEN r := OLD; ELSE r := NEW; END IF;
        PERFORM pg_notify('orvane_changes', r.project || chr(31) || r.parent);
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER documents_notify AFTER INSERT OR UPDATE OR DELETE ON orvane.documents
        FOR EACH ROW EXECUTE FUNCTION orvane.notify_change();

    UPDATE orvane.schema_version SET version = 1;
END
$migrate$;

-- Version 2: staff accounts as database roles. Each account is a LOGIN role that signs in with its own
-- SCRAM-SHA-256 verifier (computed by the client: no password travels in SQL text). Before sign-in a
-- client works as orvane_guest, which can only ask whether first-administrator set-up is open, create
-- the first administrator while it is, and record a password-reset request. Documents are open to an
-- account only while its users/<uid> document exists. orvane_directory is the clinic directory's own
-- role: it verifies identity tokens, sets passwords and reads the staff documents.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 2 THEN
        RETURN;
    END IF;

    -- Roles belong to the whole cluster: another clinic database may have made them already.
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'orvane_staff') THEN
        CREATE ROLE orvane_staff NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'orvane_guest') THEN
        CREATE ROLE orvane_guest NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'orvane_directory') THEN
        CREATE ROLE orvane_directory NOLOGIN;
    END IF;

    -- email_key: the e-mail trimmed and in lower case, so an address is taken whatever its letter case.
    CREATE TABLE orvane.accounts (
        uid        text COLLATE "C" PRIMARY KEY,
        project    text COLLATE "C" NOT NULL,
        email      text NOT NULL,
        email_key  text COLLATE "C" NOT NULL,
        role_name  text COLLATE "C" NOT NULL UNIQUE,
        created_at timestamptz NOT NULL DEFAULT now(),
        UNIQUE (project, email_key)
    );
    -- Identity tokens, only as SHA-256 digests.
    CREATE TABLE orvane.tokens (
        token_hash bytea PRIMARY KEY,
        uid        text COLLATE "C" NOT NULL REFERENCES orvane.accounts (uid) ON DELETE CASCADE,
        expires_at timestamptz NOT NULL
    );
    CREATE INDEX tokens_by_uid ON orvane.tokens (uid);
    CREATE TABLE orvane.password_resets (
        id           bigserial PRIMARY KEY,
        project      text COLLATE "C" NOT NULL,
        email        text NOT NULL,
        uid          text COLLATE "C",
        requested_at timestamptz NOT NULL DEFAULT now()
    );
    REVOKE ALL ON orvane.accounts, orvane.tokens, orvane.password_resets FROM PUBLIC;

    -- The role of an account: derived from project and e-mail, so signing in needs no look-up that
    -- would tell a stranger which e-mails have accounts. The client derives it the same way.
    CREATE FUNCTION orvane.account_role_name(p_project text, p_email_key text) RETURNS text
        LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT 'orvane_u_' || left(encode(sha256(convert_to(p_project || chr(31) || p_email_key, 'UTF8')), 'hex'), 40)
    $fn$;

    -- The project whose documents the signed-in role may use: its account's, while the account's
    -- users document exists. Anyone else is refused.
    CREATE FUNCTION orvane.access_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        found text;
    BEGIN
        SELECT a.project INTO found FROM orvane.accounts a
         WHERE a.role_name = session_user
           AND EXISTS (SELECT 1 FROM orvane.documents d WHERE d.project = a.project AND d.path = 'users/' || a.uid);
        IF found IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        RETURN found;
    END
    $fn$;

    -- Writes: the clinic's staff; and, while first-administrator set-up is open, a new account writing
    -- its own users document (the first administrator's record).
    CREATE FUNCTION orvane.may_write(p_project text, p_path text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        acct orvane.accounts;
    BEGIN
        SELECT * INTO acct FROM orvane.accounts WHERE role_name = session_user;
        IF acct.uid IS NOT NULL AND acct.project = p_project
           AND (EXISTS (SELECT 1 FROM orvane.documents WHERE project = acct.project AND path = 'users/' || acct.uid)
                OR (p_path = 'users/' || acct.uid
                    AND NOT EXISTS (SELECT 1 FROM orvane.documents
                                     WHERE project = acct.project AND path = 'clinic_settings/admin_bootstrap'))) THEN
            RETURN true;
        END IF;
        RAISE EXCEPTION 'this account may not write the clinic''s documents' USING ERRCODE = '42501';
    END
    $fn$;

    -- p_verifier is a SCRAM-SHA-256 verifier made by the client. Until the first administrator is set
    -- up anyone may create an account; afterwards only the clinic's staff.
    CREATE FUNCTION orvane.create_account(p_project text, p_email text, p_email_key text, p_verifier text)
        RETURNS text LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        new_uid text := replace(gen_random_uuid()::text, '-', '');
        new_role text := orvane.account_role_name(p_project, p_email_key);
        caller text;
    BEGIN
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        IF EXISTS (SELECT 1 FROM orvane.documents WHERE project = p_project AND path = 'clinic_settings/admin_bootstrap') THEN
            SELECT a.project INTO caller FROM orvane.accounts a
             WHERE a.role_name = session_user
               AND EXISTS (SELECT 1 FROM orvane.documents d WHERE d.project = a.project AND d.path = 'users/' || a.uid);
            IF caller IS DISTINCT FROM p_project THEN
                RAISE EXCEPTION 'accounts are created by the clinic''s staff' USING ERRCODE = '42501';
            END IF;
        END IF;
        PERFORM pg_advisory_xact_lock(hashtext(new_role));
        IF EXISTS (SELECT 1 FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key) THEN
            RAISE EXCEPTION 'email-already-in-use' USING ERRCODE = 'OV001';
        END IF;
        -- A role left behind by a deleted account (a role cannot be dropped from its own session).
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = new_role) THEN
            EXECUTE format('DROP ROLE %I', new_role);
        END IF;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.accounts (uid, project, email, email_key, role_name)
            VALUES (new_uid, p_project, p_email, p_email_key, new_role);
        RETURN new_uid;
    END
    $fn$;

    CREATE FUNCTION orvane.own_account(OUT uid text, OUT email text)
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT uid, email FROM orvane.accounts WHERE role_name = session_user
    $fn$;

    CREATE FUNCTION orvane.issue_token(p_token_hash bytea, p_lifetime_seconds integer) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text;
    BEGIN
        SELECT uid INTO own FROM orvane.accounts WHERE role_name = session_user;
        IF own IS NULL THEN
            RAISE EXCEPTION 'nobody is signed in' USING ERRCODE = '42501';
        END IF;
        DELETE FROM orvane.tokens WHERE expires_at <= now();
        INSERT INTO orvane.tokens (token_hash, uid, expires_at)
            VALUES (p_token_hash, own, now() + make_interval(secs => p_lifetime_seconds));
        RETURN own;
    END
    $fn$;

    -- The account disappears at once; its role can no longer sign in and is dropped when the e-mail is
    -- used again (its own session cannot drop it).
    CREATE FUNCTION orvane.delete_own_account() RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own orvane.accounts;
    BEGIN
        SELECT * INTO own FROM orvane.accounts WHERE role_name = session_user;
        IF own.uid IS NULL THEN
            RAISE EXCEPTION 'nobody is signed in' USING ERRCODE = '42501';
        END IF;
        DELETE FROM orvane.accounts WHERE uid = own.uid;
        EXECUTE format('ALTER ROLE %I NOLOGIN PASSWORD NULL', own.role_name);
        EXECUTE format('REVOKE orvane_staff FROM %I', own.role_name);
    END
    $fn$;

    CREATE FUNCTION orvane.request_password_reset(p_project text, p_email text, p_email_key text) RETURNS void
        LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        INSERT INTO orvane.password_resets (project, email, uid)
            SELECT p_project, p_email, (SELECT uid FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key)
    $fn$;

    -- The clinic directory's side.
    CREATE FUNCTION orvane.verify_token(p_project text, p_token_hash bytea, OUT uid text, OUT email text)
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT a.uid, a.email FROM orvane.tokens t JOIN orvane.accounts a ON a.uid = t.uid
         WHERE t.token_hash = p_token_hash AND t.expires_at > now() AND a.project = p_project
    $fn$;

    CREATE FUNCTION orvane.set_account_password(p_project text, p_uid text, p_verifier text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        target text;
    BEGIN
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        SELECT role_name INTO target FROM orvane.accounts WHERE project = p_project AND uid = p_uid;
        IF target IS NULL THEN
            RAISE EXCEPTION 'no such account' USING ERRCODE = 'OV002';
        END IF;
        EXECUTE format('ALTER ROLE %I PASSWORD %L', target, p_verifier);
    END
    $fn$;

    REVOKE ALL ON FUNCTION orvane.access_project(), orvane.may_write(text, text),
        orvane.create_account(text, text, text, text), orvane.own_account(), orvane.issue_token(bytea, integer),
        orvane.delete_own_account(), orvane.request_password_reset(text, text, text),
        orvane.verify_token(text, bytea), orvane.set_account_password(text, text, text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.create_account(text, text, text, text),
        orvane.request_password_reset(text, text, text) TO orvane_guest, orvane_staff;
    GRANT EXECUTE ON FUNCTION orvane.access_project(), orvane.may_write(text, text), orvane.own_account(),
        orvane.issue_token(bytea, integer), orvane.delete_own_account() TO orvane_guest, orvane_staff;
    GRANT EXECUTE ON FUNCTION orvane.verify_token(text, bytea), orvane.set_account_password(text, text, text)
        TO orvane_directory;

    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO orvane_staff, orvane_guest, orvane_directory', current_database());
    REVOKE ALL ON SCHEMA orvane FROM PUBLIC;
    GRANT USAGE ON SCHEMA orvane TO orvane_staff, orvane_guest, orvane_directory;
    REVOKE ALL ON orvane.documents, orvane.field_index, orvane.commit_seq, orvane.schema_version FROM PUBLIC;
    GRANT SELECT, INSERT, UPDATE, DELETE ON orvane.documents TO orvane_staff;
    GRANT SELECT, INSERT, DELETE ON orvane.field_index TO orvane_staff;
    GRANT USAGE ON orvane.commit_seq TO orvane_staff;
    GRANT SELECT ON orvane.documents TO orvane_guest, orvane_directory;
    GRANT SELECT ON orvane.field_index TO orvane_directory;

    -- The set-up marker answers whether first-administrator set-up is open, so everyone may read it.
    -- The access check runs once per statement, and only when a row is reached: "project || ''" keeps
    -- it out of the index condition, where it would run (and refuse) before any row is looked at.
    ALTER TABLE orvane.documents ENABLE ROW LEVEL SECURITY;
    ALTER TABLE orvane.field_index ENABLE ROW LEVEL SECURITY;
    CREATE POLICY documents_read ON orvane.documents FOR SELECT TO orvane_staff, orvane_guest
        USING (path = 'clinic_settings/admin_bootstrap' OR project = (SELECT orvane.access_project()));
    CREATE POLICY documents_insert ON orvane.documents FOR INSERT TO orvane_staff
        WITH CHECK (orvane.may_write(project, path));
    CREATE POLICY documents_update ON orvane.documents FOR UPDATE TO orvane_staff
        USING ((project || '') = (SELECT orvane.access_project())) WITH CHECK ((project || '') = (SELECT orvane.access_project()));
    CREATE POLICY documents_delete ON orvane.documents FOR DELETE TO orvane_staff
        USING ((project || '') = (SELECT orvane.access_project()));
    CREATE POLICY field_index_read ON orvane.field_index FOR SELECT TO orvane_staff
        USING ((project || '') = (SELECT orvane.access_project()));
    CREATE POLICY field_index_insert ON orvane.field_index FOR INSERT TO orvane_staff
        WITH CHECK (orvane.may_write(project, path));
    CREATE POLICY field_index_delete ON orvane.field_index FOR DELETE TO orvane_staff
        USING ((project || '') = (SELECT orvane.access_project()));
    CREATE POLICY documents_directory ON orvane.documents FOR SELECT TO orvane_directory USING (true);
    CREATE POLICY field_index_directory ON orvane.field_index FOR SELECT TO orvane_directory USING (true);

    UPDATE orvane.schema_version SET version = 2;
END
$migrate$;

-- Version 3: cheaper writes. The write check of a staff member runs once per statement instead of once
-- per row (a batch of 450 documents writes some 14 000 index rows); index rows leave with their document
-- through a statement trigger rather than a foreign key checked row by row; notifications are sent once
-- per statement and collection; the path index covers the field, so an ordering can be joined to an
-- equality filter without reading the documents.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 3 THEN
        RETURN;
    END IF;

    -- The project a signed-in staff member may use, or NULL (then the row-by-row check decides, and
    -- refuses with its own message).
    -- (plpgsql keeps the plan of its query for the session; a SQL function would plan it every statement)
    CREATE FUNCTION orvane.staff_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        RETURN (SELECT a.project FROM orvane.accounts a
                 WHERE a.role_name = session_user
                   AND EXISTS (SELECT 1 FROM orvane.documents d
                                WHERE d.project = a.project AND d.path = 'users/' || a.uid));
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.staff_project() FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.staff_project() TO orvane_staff;

    DROP POLICY documents_insert ON orvane.documents;
    CREATE POLICY documents_insert ON orvane.documents FOR INSERT TO orvane_staff
        WITH CHECK (project = (SELECT orvane.staff_project()) OR orvane.may_write(project, path));
    DROP POLICY field_index_insert ON orvane.field_index;
    CREATE POLICY field_index_insert ON orvane.field_index FOR INSERT TO orvane_staff
        WITH CHECK (project = (SELECT orvane.staff_project()) OR orvane.may_write(project, path));

    ALTER TABLE orvane.field_index DROP CONSTRAINT IF EXISTS field_index_project_path_fkey;
    CREATE INDEX field_index_by_path_field ON orvane.field_index (project, path, field, mode, key);
    DROP INDEX orvane.field_index_by_path;

    CREATE FUNCTION orvane.drop_index_rows() RETURNS trigger LANGUAGE plpgsql AS $fn$
    BEGIN
        DELETE FROM orvane.field_index f USING gone g WHERE f.project = g.project AND f.path = g.path;
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER documents_drop_index_rows AFTER DELETE ON orvane.documents
        REFERENCING OLD TABLE AS gone FOR EACH STATEMENT EXECUTE FUNCTION orvane.drop_index_rows();

    DROP TRIGGER documents_notify ON orvane.documents;
    DROP FUNCTION orvane.notify_change();
    CREATE FUNCTION orvane.notify_changes() RETURNS trigger LANGUAGE plpgsql AS $fn$
    BEGIN
        PERFORM pg_notify('orvane_changes', c.project || chr(31) || c.parent)
           FROM (SELECT DISTINCT project, parent FROM changed) c;
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER documents_notify_insert AFTER INSERT ON orvane.documents
        REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION orvane.notify_changes();
    CREATE TRIGGER documents_notify_update AFTER UPDATE ON orvane.documents
        REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION orvane.notify_changes();
    CREATE TRIGGER documents_notify_delete AFTER DELETE ON orvane.documents
        REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION orvane.notify_changes();

    UPDATE orvane.schema_version SET version = 3;
END
$migrate$;

-- Version 4: roles decided by the server, and nothing open to the limited role beyond signing in.
-- - The staff documents (users/<uid>) and the first-administrator marker are written only by an
--   administrator (the role "admin" of the writer's own users document, read from its field index), or
--   by the first administrator while set-up is open, as before.
-- - Accounts are created only for a project this database serves (orvane.projects, filled by the set-up
--   script), and after set-up only by the project's administrator.
-- - A channel per project whose name is a random secret, that only the project's signed-in staff can
--   start listening to (orvane.listen_changes); notifications move to it in version 6.
-- - A stored document is at most 1 MiB, as on the embedded backend.
-- - The clinic directory's role reads the staff documents only.
-- - Sign-in tokens: a computer keeps a revocable token instead of the staff member's password.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 4 THEN
        RETURN;
    END IF;

    CREATE TABLE orvane.projects (
        project text COLLATE "C" PRIMARY KEY
    );
    -- The projects a database already serves keep working.
    INSERT INTO orvane.projects (project)
        SELECT project FROM orvane.documents UNION SELECT project FROM orvane.accounts
        ON CONFLICT DO NOTHING;
    CREATE TABLE orvane.change_channels (
        project text COLLATE "C" PRIMARY KEY,
        channel text COLLATE "C" NOT NULL
    );
    REVOKE ALL ON orvane.projects, orvane.change_channels FROM PUBLIC;

    -- Sign-in tokens: what a computer keeps instead of the password to sign the same person in again.
    -- Each token is a LOGIN role of its own (member of orvane_staff) whose secret only the computer has
    -- (the server keeps its SCRAM verifier); the session then works as the token's account. Ending a
    -- token, a new password or the account's deletion takes the login away at once.
    CREATE TABLE orvane.sign_in_roles (
        role_name  text COLLATE "C" PRIMARY KEY,
        uid        text COLLATE "C" NOT NULL REFERENCES orvane.accounts (uid) ON DELETE CASCADE,
        expires_at timestamptz NOT NULL
    );
    CREATE INDEX sign_in_roles_by_uid ON orvane.sign_in_roles (uid);
    REVOKE ALL ON orvane.sign_in_roles FROM PUBLIC;

    -- The account role the session works as: its own, or that of the sign-in token it signed in with.
    CREATE FUNCTION orvane.session_account_role() RETURNS text
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT coalesce((SELECT a.role_name FROM orvane.sign_in_roles s JOIN orvane.accounts a ON a.uid = s.uid
                          WHERE s.role_name = session_user AND s.expires_at > now()), session_user::text)
    $fn$;

    CREATE FUNCTION orvane.end_sign_in_roles(p_uid text, p_only text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        gone text;
    BEGIN
        FOR gone IN DELETE FROM orvane.sign_in_roles
                     WHERE (uid = p_uid AND (p_only IS NULL OR role_name = p_only)) OR expires_at <= now()
                     RETURNING role_name LOOP
            EXECUTE format('ALTER ROLE %I NOLOGIN PASSWORD NULL', gone);
        END LOOP;
    END
    $fn$;

    CREATE FUNCTION orvane.issue_sign_in_token(p_verifier text, p_lifetime_seconds integer) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text;
        new_role text := 'orvane_t_' || replace(gen_random_uuid()::text, '-', '');
        ends timestamptz := now() + make_interval(secs => p_lifetime_seconds);
        stale text;
    BEGIN
        SELECT uid INTO own FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF own IS NULL THEN
            RAISE EXCEPTION 'nobody is signed in' USING ERRCODE = '42501';
        END IF;
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        PERFORM orvane.end_sign_in_roles(NULL, NULL); -- the expired ones
        -- Roles of ended tokens go once nobody is signed in with them (a role in use cannot be dropped).
        FOR stale IN SELECT rolname FROM pg_catalog.pg_roles
                      WHERE rolname LIKE 'orvane\_t\_%' AND NOT rolcanlogin
                        AND rolname NOT IN (SELECT usename FROM pg_catalog.pg_stat_activity WHERE usename IS NOT NULL) LOOP
            BEGIN
                EXECUTE format('DROP ROLE %I', stale);
            EXCEPTION WHEN OTHERS THEN
                NULL;
            END;
        END LOOP;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L VALID UNTIL %L IN ROLE orvane_staff', new_role, p_verifier,
                       ends::text);
        INSERT INTO orvane.sign_in_roles (role_name, uid, expires_at) VALUES (new_role, own, ends);
        RETURN new_role;
    END
    $fn$;

    -- Ends one sign-in token of the session's own account (an unknown one is ignored).
    CREATE FUNCTION orvane.end_sign_in_token(p_role text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text;
    BEGIN
        SELECT uid INTO own FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF own IS NOT NULL THEN
            PERFORM orvane.end_sign_in_roles(own, p_role);
        END IF;
    END
    $fn$;

    -- The functions that ask who is signed in now ask for the session's account.
    CREATE OR REPLACE FUNCTION orvane.access_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        found text;
    BEGIN
        SELECT a.project INTO found FROM orvane.accounts a
         WHERE a.role_name = orvane.session_account_role()
           AND EXISTS (SELECT 1 FROM orvane.documents d WHERE d.project = a.project AND d.path = 'users/' || a.uid);
        IF found IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        RETURN found;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.staff_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        RETURN (SELECT a.project FROM orvane.accounts a
                 WHERE a.role_name = orvane.session_account_role()
                   AND EXISTS (SELECT 1 FROM orvane.documents d
                                WHERE d.project = a.project AND d.path = 'users/' || a.uid));
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.own_account(OUT uid text, OUT email text)
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT uid, email FROM orvane.accounts WHERE role_name = orvane.session_account_role()
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.issue_token(p_token_hash bytea, p_lifetime_seconds integer) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text;
    BEGIN
        SELECT uid INTO own FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF own IS NULL THEN
            RAISE EXCEPTION 'nobody is signed in' USING ERRCODE = '42501';
        END IF;
        DELETE FROM orvane.tokens WHERE expires_at <= now();
        INSERT INTO orvane.tokens (token_hash, uid, expires_at)
            VALUES (p_token_hash, own, now() + make_interval(secs => p_lifetime_seconds));
        RETURN own;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.delete_own_account() RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own orvane.accounts;
    BEGIN
        SELECT * INTO own FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF own.uid IS NULL THEN
            RAISE EXCEPTION 'nobody is signed in' USING ERRCODE = '42501';
        END IF;
        PERFORM orvane.end_sign_in_roles(own.uid, NULL);
        DELETE FROM orvane.accounts WHERE uid = own.uid;
        EXECUTE format('ALTER ROLE %I NOLOGIN PASSWORD NULL', own.role_name);
        EXECUTE format('REVOKE orvane_staff FROM %I', own.role_name);
    END
    $fn$;
    -- A new password also ends every sign-in token of the account.
    CREATE OR REPLACE FUNCTION orvane.set_account_password(p_project text, p_uid text, p_verifier text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        target text;
    BEGIN
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        SELECT role_name INTO target FROM orvane.accounts WHERE project = p_project AND uid = p_uid;
        IF target IS NULL THEN
            RAISE EXCEPTION 'no such account' USING ERRCODE = 'OV002';
        END IF;
        EXECUTE format('ALTER ROLE %I PASSWORD %L', target, p_verifier);
        PERFORM orvane.end_sign_in_roles(p_uid, NULL);
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.session_account_role(), orvane.end_sign_in_roles(text, text),
        orvane.issue_sign_in_token(text, integer), orvane.end_sign_in_token(text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.issue_sign_in_token(text, integer), orvane.end_sign_in_token(text)
        TO orvane_staff;

    -- Whether the signed-in account's own users document says "admin": the field index row of its role
    -- (mode 0, the key of a text value: 0x50 and its UTF-8 bytes).
    CREATE FUNCTION orvane.staff_is_admin(p_project text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        RETURN EXISTS (SELECT 1 FROM orvane.accounts a JOIN orvane.field_index f
                         ON f.project = a.project AND f.path = 'users/' || a.uid
                        WHERE a.role_name = orvane.session_account_role() AND a.project = p_project
                          AND f.field = 'role' AND f.mode = 0 AND f.key = '\x5061646d696e'::bytea);
    END
    $fn$;

    -- Writes: the clinic's staff, the staff documents and the set-up marker by its administrator only;
    -- and, while first-administrator set-up is open, a new account writing its own users document.
    CREATE OR REPLACE FUNCTION orvane.may_write(p_project text, p_path text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        acct orvane.accounts;
        reserved boolean := p_path ~ '^users/[^/]+$' OR p_path = 'clinic_settings/admin_bootstrap';
    BEGIN
        SELECT * INTO acct FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF acct.uid IS NOT NULL AND acct.project = p_project THEN
            IF EXISTS (SELECT 1 FROM orvane.documents WHERE project = acct.project AND path = 'users/' || acct.uid)
               AND (NOT reserved OR orvane.staff_is_admin(p_project)) THEN
                RETURN true;
            END IF;
            IF p_path = 'users/' || acct.uid
               AND NOT EXISTS (SELECT 1 FROM orvane.documents
                                WHERE project = acct.project AND path = 'clinic_settings/admin_bootstrap') THEN
                RETURN true;
            END IF;
        END IF;
        IF reserved THEN
            RAISE EXCEPTION 'only the clinic''s administrator may write %', p_path USING ERRCODE = '42501';
        END IF;
        RAISE EXCEPTION 'this account may not write the clinic''s documents' USING ERRCODE = '42501';
    END
    $fn$;

    -- The reserved rows are checked row by row as they change (a row trigger sees only the rows a
    -- statement writes; a policy's check could also meet rows it merely scans). Only staff accounts are
    -- checked: the database's own administrator works behind the rules.
    CREATE FUNCTION orvane.check_reserved_write() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        r record;
    BEGIN
        IF TG_OP = 'DELETE' THEN r := OLD; ELSE r := NEW; END IF;
        IF EXISTS (SELECT 1 FROM orvane.accounts WHERE role_name = orvane.session_account_role()) THEN
            PERFORM orvane.may_write(r.project, r.path);
        END IF;
        RETURN r;
    END
    $fn$;
    CREATE TRIGGER documents_reserved_write BEFORE INSERT OR UPDATE ON orvane.documents FOR EACH ROW
        WHEN (NEW.parent = 'users' OR NEW.path = 'clinic_settings/admin_bootstrap')
        EXECUTE FUNCTION orvane.check_reserved_write();
    CREATE TRIGGER documents_reserved_delete BEFORE DELETE ON orvane.documents FOR EACH ROW
        WHEN (OLD.parent = 'users' OR OLD.path = 'clinic_settings/admin_bootstrap')
        EXECUTE FUNCTION orvane.check_reserved_write();
    CREATE TRIGGER field_index_reserved_write BEFORE INSERT OR UPDATE ON orvane.field_index FOR EACH ROW
        WHEN (NEW.parent = 'users' OR NEW.path = 'clinic_settings/admin_bootstrap')
        EXECUTE FUNCTION orvane.check_reserved_write();
    CREATE TRIGGER field_index_reserved_delete BEFORE DELETE ON orvane.field_index FOR EACH ROW
        WHEN (OLD.parent = 'users' OR OLD.path = 'clinic_settings/admin_bootstrap')
        EXECUTE FUNCTION orvane.check_reserved_write();

    -- Until the first administrator is set up anyone may create an account of a project this database
    -- serves; afterwards only the project's administrator.
    CREATE OR REPLACE FUNCTION orvane.create_account(p_project text, p_email text, p_email_key text, p_verifier text)
        RETURNS text LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        new_uid text := replace(gen_random_uuid()::text, '-', '');
        new_role text := orvane.account_role_name(p_project, p_email_key);
    BEGIN
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        IF NOT EXISTS (SELECT 1 FROM orvane.projects WHERE project = p_project) THEN
            RAISE EXCEPTION 'this database serves no such clinic' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM orvane.documents WHERE project = p_project AND path = 'clinic_settings/admin_bootstrap')
           AND (orvane.staff_project() IS DISTINCT FROM p_project OR NOT orvane.staff_is_admin(p_project)) THEN
            RAISE EXCEPTION 'accounts are created by the clinic''s administrator' USING ERRCODE = '42501';
        END IF;
        PERFORM pg_advisory_xact_lock(hashtext(new_role));
        IF EXISTS (SELECT 1 FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key) THEN
            RAISE EXCEPTION 'email-already-in-use' USING ERRCODE = 'OV001';
        END IF;
        -- A role left behind by a deleted account (a role cannot be dropped from its own session).
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = new_role) THEN
            EXECUTE format('DROP ROLE %I', new_role);
        END IF;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.accounts (uid, project, email, email_key, role_name)
            VALUES (new_uid, p_project, p_email, p_email_key, new_role);
        RETURN new_uid;
    END
    $fn$;

    -- The project's channel, made on first use.
    CREATE FUNCTION orvane.change_channel(p_project text) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        found text;
    BEGIN
        SELECT channel INTO found FROM orvane.change_channels WHERE project = p_project;
        IF found IS NULL THEN
            INSERT INTO orvane.change_channels (project, channel)
                VALUES (p_project, 'orvane_c_' || replace(gen_random_uuid()::text, '-', '')
                                   || left(replace(gen_random_uuid()::text, '-', ''), 20))
                ON CONFLICT (project) DO NOTHING;
            SELECT channel INTO found FROM orvane.change_channels WHERE project = p_project;
        END IF;
        RETURN found;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.change_channel(text) FROM PUBLIC;

    -- The signed-in staff member's session starts listening to its clinic's channel; the name itself
    -- never reaches the client. False for anyone else.
    CREATE FUNCTION orvane.listen_changes() RETURNS boolean
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text := orvane.staff_project();
    BEGIN
        IF own IS NULL THEN
            RETURN false;
        END IF;
        EXECUTE format('LISTEN %I', orvane.change_channel(own));
        RETURN true;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.listen_changes() FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.listen_changes() TO orvane_staff, orvane_guest, orvane_directory;

    ALTER TABLE orvane.documents ADD CONSTRAINT documents_size CHECK (octet_length(data) <= 1048576) NOT VALID;

    DROP POLICY documents_directory ON orvane.documents;
    CREATE POLICY documents_directory ON orvane.documents FOR SELECT TO orvane_directory USING (parent = 'users');
    DROP POLICY field_index_directory ON orvane.field_index;
    CREATE POLICY field_index_directory ON orvane.field_index FOR SELECT TO orvane_directory USING (parent = 'users');

    UPDATE orvane.schema_version SET version = 4;
END
$migrate$;

-- Version 5: an equality filter beside an ordering (the day's queue in position order) walks a paired
-- index instead of looking up the order value of every document with the equal value; statistics are
-- refreshed after large imports.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 5 THEN
        RETURN;
    END IF;
    -- The (equality field, order field) pairs some query of a project has asked for.
    CREATE TABLE orvane.index_pairs (
        project   text COLLATE "C" NOT NULL,
        eq_field  text COLLATE "C" NOT NULL,
        ord_field text COLLATE "C" NOT NULL,
        PRIMARY KEY (project, eq_field, ord_field)
    );
    -- One row per document, pair and key of the equality field (mode 0 its value, mode 1 each array
    -- element) with the document's order key: the rows of one equal value lie in order.
    CREATE TABLE orvane.pair_index (
        project   text COLLATE "C" NOT NULL,
        parent    text COLLATE "C" NOT NULL,
        eq_field  text COLLATE "C" NOT NULL,
        eq_mode   smallint NOT NULL,
        eq_key    bytea NOT NULL,
        ord_field text COLLATE "C" NOT NULL,
        ord_key   bytea NOT NULL,
        path      text COLLATE "C" NOT NULL
    );
    CREATE INDEX pair_index_walk ON orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path);
    CREATE INDEX pair_index_by_path ON orvane.pair_index (project, path, eq_field, ord_field);
    -- Kept by the server whenever index rows come or go, in the writer's own statement: the pair rows of
    -- every document whose paired fields changed are written again from its index rows.
    CREATE FUNCTION orvane.sync_index_pairs() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM orvane.index_pairs) THEN
            RETURN NULL;
        END IF;
        WITH touched AS MATERIALIZED (
            SELECT DISTINCT c.project, c.path, p.eq_field, p.ord_field
              FROM changed c JOIN orvane.index_pairs p
                ON p.project = c.project AND (c.field = p.eq_field OR c.field = p.ord_field)
        ), gone AS (
            DELETE FROM orvane.pair_index x USING touched t
             WHERE x.project = t.project AND x.path = t.path AND x.eq_field = t.eq_field AND x.ord_field = t.ord_field
        )
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT e.project, e.parent, t.eq_field, e.mode, e.key, t.ord_field, o.key, e.path
          FROM touched t
          JOIN orvane.field_index e ON e.project = t.project AND e.path = t.path AND e.field = t.eq_field
          JOIN orvane.field_index o ON o.project = t.project AND o.path = t.path AND o.field = t.ord_field
                                   AND o.mode = 0;
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER field_index_pairs_insert AFTER INSERT ON orvane.field_index
        REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION orvane.sync_index_pairs();
    CREATE TRIGGER field_index_pairs_delete AFTER DELETE ON orvane.field_index
        REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION orvane.sync_index_pairs();
    -- A staff member's query asks for its pair once; the first time the pair is filled from the index
    -- while writers wait (they hold the index table's row lock mode), so no document is missed.
    CREATE FUNCTION orvane.ensure_index_pair(p_eq_field text, p_ord_field text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text := orvane.staff_project();
    BEGIN
        IF own IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM orvane.index_pairs WHERE project = own AND eq_field = p_eq_field
                                                       AND ord_field = p_ord_field) THEN
            RETURN;
        END IF;
        LOCK TABLE orvane.field_index IN SHARE ROW EXCLUSIVE MODE;
        INSERT INTO orvane.index_pairs (project, eq_field, ord_field) VALUES (own, p_eq_field, p_ord_field)
            ON CONFLICT DO NOTHING;
        IF NOT FOUND THEN
            RETURN;
        END IF;
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT e.project, e.parent, e.field, e.mode, e.key, o.field, o.key, e.path
          FROM orvane.field_index e
          JOIN orvane.field_index o ON o.project = e.project AND o.path = e.path AND o.field = p_ord_field
                                   AND o.mode = 0
         WHERE e.project = own AND e.field = p_eq_field;
    END
    $fn$;
    -- A client that wrote many documents (an import) asks for the planner's statistics to be taken
    -- again; at most one caller every few seconds does it, the others go on.
    CREATE FUNCTION orvane.refresh_statistics() RETURNS boolean
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF orvane.staff_project() IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_stat_user_tables s
                    WHERE s.schemaname = 'orvane' AND s.relname = 'field_index'
                      AND greatest(s.last_analyze, s.last_autoanalyze) > now() - interval '5 seconds')
           OR NOT pg_try_advisory_xact_lock(741852964) THEN
            RETURN false;
        END IF;
        ANALYZE orvane.documents, orvane.field_index, orvane.pair_index;
        RETURN true;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.sync_index_pairs(), orvane.ensure_index_pair(text, text),
        orvane.refresh_statistics() FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.ensure_index_pair(text, text), orvane.refresh_statistics() TO orvane_staff;
    REVOKE ALL ON orvane.index_pairs, orvane.pair_index FROM PUBLIC;
    GRANT SELECT ON orvane.pair_index TO orvane_staff, orvane_directory;
    ALTER TABLE orvane.pair_index ENABLE ROW LEVEL SECURITY;
    CREATE POLICY pair_index_read ON orvane.pair_index FOR SELECT TO orvane_staff
        USING ((project || '') = (SELECT orvane.access_project()));
    CREATE POLICY pair_index_directory ON orvane.pair_index FOR SELECT TO orvane_directory USING (true);
    UPDATE orvane.schema_version SET version = 5;
END
$migrate$;
-- Version 6: change notifications on the project's own channel only, and saying what changed. Each
-- notification carries the project's next change number (one after another, so a listener that sees a
-- number skipped knows it missed something and reads everything again) and the paths of the documents
-- a statement wrote; where those would not fit in a notification, the collections, and where even
-- those would not, nothing (the listener then reads everything). The old shared channel falls silent.
-- The channel's name never reaches a client: a session starts listening through orvane.listen_changes,
-- which lets the project's signed-in staff and the database's owner (who serves every project) in.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 6 THEN
        RETURN;
    END IF;
    ALTER TABLE orvane.change_channels ADD COLUMN last_change bigint NOT NULL DEFAULT 0;

    -- The counter row of a project is locked from the writer's statement until its commit, so the
    -- numbers of one project's notifications arrive in the order they were given. pg_notify refuses
    -- payloads of 8000 bytes or more; 7900 leaves room for the number and the markers.
    CREATE OR REPLACE FUNCTION orvane.notify_changes() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
        ch text;
        n bigint;
        body text;
    BEGIN
        FOR c IN SELECT project, sum(octet_length(path) + 1) AS path_bytes FROM changed GROUP BY project LOOP
            UPDATE orvane.change_channels SET last_change = last_change + 1 WHERE project = c.project
                RETURNING channel, last_change INTO ch, n;
            IF NOT FOUND THEN
                PERFORM orvane.change_channel(c.project);
                UPDATE orvane.change_channels SET last_change = last_change + 1 WHERE project = c.project
                    RETURNING channel, last_change INTO ch, n;
            END IF;
            IF c.path_bytes <= 7900 THEN
                SELECT 'd' || chr(30) || string_agg(path, chr(31)) INTO body FROM changed WHERE project = c.project;
            ELSE
                SELECT 'c' || chr(30) || string_agg(parent, chr(31)) INTO body
                  FROM (SELECT DISTINCT parent FROM changed WHERE project = c.project) p;
                IF octet_length(body) > 7900 THEN
                    body := '*';
                END IF;
            END IF;
            PERFORM pg_notify(ch, n::text || chr(30) || body);
        END LOOP;
        RETURN NULL;
    END
    $fn$;

    DROP FUNCTION orvane.listen_changes();
    CREATE FUNCTION orvane.listen_changes(p_project text) RETURNS boolean
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF orvane.staff_project() IS DISTINCT FROM p_project
           AND NOT (EXISTS (SELECT 1 FROM pg_catalog.pg_database d WHERE d.datname = current_database()
                                AND pg_catalog.pg_has_role(session_user, d.datdba, 'MEMBER'))
                    AND EXISTS (SELECT 1 FROM orvane.projects WHERE project = p_project)) THEN
            RETURN false;
        END IF;
        EXECUTE format('LISTEN %I', orvane.change_channel(p_project));
        RETURN true;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.listen_changes(text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.listen_changes(text) TO orvane_staff, orvane_guest, orvane_directory;

    -- Anyone may LISTEN to any name, so a name once learnt keeps working: when a staff member's access
    -- ends (the users document goes or keeps no role, or the account goes) the project's channel gets a
    -- new name, which listen_changes hands out afresh, and the old one hears "moved" last. The move waits
    -- for the commit (or follows the account's deletion), after the transaction's own notices, and the
    -- counter row's lock orders it among the project's writers: every change goes out either on the old
    -- name before "moved" or on the new one.
    CREATE FUNCTION orvane.new_channel_name() RETURNS text LANGUAGE sql VOLATILE AS $fn$
        SELECT 'orvane_c_' || replace(gen_random_uuid()::text, '-', '')
               || left(replace(gen_random_uuid()::text, '-', ''), 20)
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.change_channel(p_project text) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        found text;
    BEGIN
        SELECT channel INTO found FROM orvane.change_channels WHERE project = p_project;
        IF found IS NULL THEN
            INSERT INTO orvane.change_channels (project, channel) VALUES (p_project, orvane.new_channel_name())
                ON CONFLICT (project) DO NOTHING;
            SELECT channel INTO found FROM orvane.change_channels WHERE project = p_project;
        END IF;
        RETURN found;
    END
    $fn$;
    CREATE FUNCTION orvane.move_change_channel(p_project text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        old text;
    BEGIN
        SELECT channel INTO old FROM orvane.change_channels WHERE project = p_project FOR UPDATE;
        IF old IS NULL THEN
            RETURN; -- nobody has listened yet
        END IF;
        UPDATE orvane.change_channels SET channel = orvane.new_channel_name() WHERE project = p_project;
        PERFORM pg_notify(old, 'moved');
    END
    $fn$;
    -- A staff document gives access while it names a role other than "none": checked at commit, once
    -- its index rows are written.
    CREATE FUNCTION orvane.move_channel_if_staff_left() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        doc orvane.documents := CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM orvane.field_index f
                        WHERE f.project = doc.project AND f.path = doc.path AND f.field = 'role' AND f.mode = 0
                          AND octet_length(f.key) > 1 AND get_byte(f.key, 0) = 80 -- a text, not empty
                          AND f.key <> '\x506e6f6e65'::bytea) THEN                  -- nor "none"
            PERFORM orvane.move_change_channel(doc.project);
        END IF;
        RETURN NULL;
    END
    $fn$;
    CREATE CONSTRAINT TRIGGER documents_staff_left AFTER DELETE ON orvane.documents DEFERRABLE INITIALLY DEFERRED
        FOR EACH ROW WHEN (OLD.parent = 'users') EXECUTE FUNCTION orvane.move_channel_if_staff_left();
    CREATE CONSTRAINT TRIGGER documents_staff_role AFTER INSERT OR UPDATE ON orvane.documents
        DEFERRABLE INITIALLY DEFERRED
        FOR EACH ROW WHEN (NEW.parent = 'users') EXECUTE FUNCTION orvane.move_channel_if_staff_left();
    CREATE FUNCTION orvane.move_channel_of_deleted_account() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.move_change_channel(OLD.project);
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER accounts_deleted AFTER DELETE ON orvane.accounts
        FOR EACH ROW EXECUTE FUNCTION orvane.move_channel_of_deleted_account();
    REVOKE ALL ON FUNCTION orvane.new_channel_name(), orvane.move_change_channel(text),
        orvane.move_channel_if_staff_left(), orvane.move_channel_of_deleted_account() FROM PUBLIC;

    UPDATE orvane.schema_version SET version = 6;
END
$migrate$;
-- Version 7: the questions every statement asks (who is signed in, which clinic is theirs) keep their
-- plans for the session: as SQL functions they were planned again on every call, a tenth of a
-- millisecond each, several times per statement. The paired index's trigger finds the rows it replaces
-- through the path index instead of reading the whole table when the planner guesses badly, and a pair
-- filled at once is analysed at once.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 7 THEN
        RETURN;
    END IF;
    CREATE OR REPLACE FUNCTION orvane.session_account_role() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        RETURN coalesce((SELECT a.role_name FROM orvane.sign_in_roles s JOIN orvane.accounts a ON a.uid = s.uid
                          WHERE s.role_name = session_user AND s.expires_at > now()), session_user::text);
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.staff_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        found text;
    BEGIN
        SELECT a.project INTO found FROM orvane.accounts a
         WHERE a.role_name = orvane.session_account_role()
           AND EXISTS (SELECT 1 FROM orvane.documents d WHERE d.project = a.project AND d.path = 'users/' || a.uid);
        RETURN found;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.access_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        found text := orvane.staff_project();
    BEGIN
        IF found IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        RETURN found;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.sync_index_pairs() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM orvane.index_pairs) THEN
            RETURN NULL;
        END IF;
        WITH touched AS MATERIALIZED (
            SELECT DISTINCT c.project, c.path, p.eq_field, p.ord_field
              FROM changed c JOIN orvane.index_pairs p
                ON p.project = c.project AND (c.field = p.eq_field OR c.field = p.ord_field)
        ), gone AS (
            DELETE FROM orvane.pair_index x
             WHERE x.project = ANY (ARRAY(SELECT DISTINCT t.project FROM touched t))
               AND x.path = ANY (ARRAY(SELECT t.path FROM touched t))
               AND EXISTS (SELECT 1 FROM touched t WHERE t.project = x.project AND t.path = x.path
                                                     AND t.eq_field = x.eq_field AND t.ord_field = x.ord_field)
        )
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT e.project, e.parent, t.eq_field, e.mode, e.key, t.ord_field, o.key, e.path
          FROM touched t
          JOIN orvane.field_index e ON e.project = t.project AND e.path = t.path AND e.field = t.eq_field
          JOIN orvane.field_index o ON o.project = t.project AND o.path = t.path AND o.field = t.ord_field
                                   AND o.mode = 0;
        RETURN NULL;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.ensure_index_pair(p_eq_field text, p_ord_field text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text := orvane.staff_project();
    BEGIN
        IF own IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM orvane.index_pairs WHERE project = own AND eq_field = p_eq_field
                                                       AND ord_field = p_ord_field) THEN
            RETURN;
        END IF;
        LOCK TABLE orvane.field_index IN SHARE ROW EXCLUSIVE MODE;
        INSERT INTO orvane.index_pairs (project, eq_field, ord_field) VALUES (own, p_eq_field, p_ord_field)
            ON CONFLICT DO NOTHING;
        IF NOT FOUND THEN
            RETURN;
        END IF;
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT e.project, e.parent, e.field, e.mode, e.key, o.field, o.key, e.path
          FROM orvane.field_index e
          JOIN orvane.field_index o ON o.project = e.project AND o.path = e.path AND o.field = p_ord_field
                                   AND o.mode = 0
         WHERE e.project = own AND e.field = p_eq_field;
        -- Filled all at once: plans made before the statistics know of it would not walk it.
        ANALYZE orvane.pair_index;
    END
    $fn$;
    UPDATE orvane.schema_version SET version = 7;
END
$migrate$;
-- Version 8: what each role may do is decided by the server, and nothing a client writes besides the
-- documents themselves is believed.
-- - A document's parent and collection follow from its path (generated columns), and a client may set
--   neither them nor the path of a stored document.
-- - The field index is written by the server only, from the index columns of the document rows the
--   client writes (the keys of its fields, which the client computes as before): an index row always
--   belongs to a document the writer was allowed to write, under that document's own path. The role a
--   check needs is what the server itself reads from the stored users document (a generated column),
--   never an index row.
-- - One rule table says which roles read, create, change and delete each collection; policies and a
--   check at the end of each writing statement read it through one function each, with the caller's
--   role looked up once per statement. An account whose users document names no role of the table
--   reaches nothing, as if it had no users document.
-- - A change of a staff member's role moves the project's change channel, as the end of access does.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 8 THEN
        RETURN;
    END IF;

    -- Who may do what. rule_key: a collection id (a sub-collection by its own id: "visits", "items"),
    -- a document of clinic_settings by its path, or "*" for every collection not listed. A role lists
    -- the stored users role it holds; "full_access" is held besides "receptionist" while the clinic's
    -- reception-full-access switch is on. A role that reads "*" reads every listed collection too.
    CREATE TABLE orvane.access_rules (
        rule_key text COLLATE "C" PRIMARY KEY,
        readers  text[] COLLATE "C" NOT NULL,
        creators text[] COLLATE "C" NOT NULL,
        changers text[] COLLATE "C" NOT NULL,
        removers text[] COLLATE "C" NOT NULL
    );
    REVOKE ALL ON orvane.access_rules FROM PUBLIC;
    INSERT INTO orvane.access_rules (rule_key, readers, creators, changers, removers) VALUES
        -- The clinic's own work: every clinic staff member, no lab account.
        ('*',                    '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('patients',             '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('visits',               '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('items',                '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('attachments',          '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('queue',                '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('queue_day_guards',     '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('public_schedule',      '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('bookings',             '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('reservation_requests', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('settings',             '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        -- Money: clinic staff; sales and purchases are handled by administrators and the front desk.
        ('payments',             '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('treatments',           '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('care',                 '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}'),
        ('sales',                '{admin,doctor,receptionist}', '{admin,receptionist}',        '{admin,receptionist}',        '{admin,receptionist}'),
        ('expenses',             '{admin,doctor,receptionist}', '{admin,receptionist}',        '{admin,receptionist}',        '{admin,receptionist}'),
        -- Lab orders: doctors order them, lab accounts read them and write their results.
        ('lab_tests',            '{admin,doctor,receptionist,lab}', '{admin,doctor}', '{admin,doctor,receptionist,lab}', '{admin,doctor}'),
        -- Staff records: read by every staff member (sign-in reads one's own), written by the administrator.
        ('users',                '{admin,doctor,receptionist,lab}', '{admin}', '{admin}', '{admin}'),
        ('clinic_settings/admin_bootstrap',      '{admin,doctor,receptionist,lab}', '{admin}', '{admin}', '{admin}'),
        ('clinic_settings/connectivity_probe',   '{admin,doctor,receptionist,lab}', '{admin}', '{admin}', '{admin}'),
        -- Settings: the clinic's configuration (switches, day settings, papers and forms, branding) is read
        -- by all, the lab included; written by administrators, front desk with full access, and doctors
        -- (their papers live in it).
        ('clinic_settings/config',               '{admin,doctor,receptionist,lab}', '{admin,doctor,full_access}', '{admin,doctor,full_access}', '{admin}'),
        ('clinic_settings/pricing',              '{admin,doctor,receptionist}', '{admin,full_access}', '{admin,full_access}', '{admin}'),
        ('clinic_settings/dental_procedures',    '{admin,doctor,receptionist}', '{admin,full_access}', '{admin,full_access}', '{admin}'),
        ('clinic_settings/display',              '{admin,doctor,receptionist}', '{admin,receptionist}', '{admin,receptionist}', '{admin}'),
        ('clinic_settings/patient_search_index', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}', '{admin,doctor,receptionist}');

    -- The stored form of a document (format byte 1, then a map: a count, then per field a name and a
    -- value; a value is a kind byte and its payload), read only as far as a check needs.
    -- The position just after the value that starts at p_pos (0-based).
    CREATE FUNCTION orvane.encoded_value_end(p_data bytea, p_pos integer) RETURNS integer
        LANGUAGE plpgsql IMMUTABLE STRICT SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        pos integer := p_pos + 1;
        tag integer := get_byte(p_data, p_pos);
        n bigint;
        len bigint;
        b integer;
        shift integer;
    BEGIN
        IF tag <= 2 THEN
            RETURN pos;
        ELSIF tag <= 5 THEN
            RETURN pos + 8;
        ELSIF tag > 9 THEN
            RAISE EXCEPTION 'a stored document is damaged' USING ERRCODE = 'XX001';
        END IF;
        n := 0;
        shift := 0;
        LOOP
            b := get_byte(p_data, pos);
            pos := pos + 1;
            n := n | ((b & 127)::bigint << shift);
            EXIT WHEN b < 128;
            shift := shift + 7;
            IF shift > 35 THEN
                RAISE EXCEPTION 'a stored document is damaged' USING ERRCODE = 'XX001';
            END IF;
        END LOOP;
        IF tag <= 7 THEN
            RETURN pos + n::integer;
        END IF;
        FOR i IN 1..n LOOP
            IF tag = 9 THEN -- a map entry's name first
                len := 0;
                shift := 0;
                LOOP
                    b := get_byte(p_data, pos);
                    pos := pos + 1;
                    len := len | ((b & 127)::bigint << shift);
                    EXIT WHEN b < 128;
                    shift := shift + 7;
                    IF shift > 35 THEN
                        RAISE EXCEPTION 'a stored document is damaged' USING ERRCODE = 'XX001';
                    END IF;
                END LOOP;
                pos := pos + len::integer;
            END IF;
            pos := orvane.encoded_value_end(p_data, pos);
        END LOOP;
        RETURN pos;
    END
    $fn$;
    -- The encoded value (kind byte and payload) of a top-level field, or NULL when the document has none.
    CREATE FUNCTION orvane.document_field(p_data bytea, p_field text) RETURNS bytea
        LANGUAGE plpgsql IMMUTABLE STRICT SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        name bytea := convert_to(p_field, 'UTF8');
        pos integer := 1;
        n bigint := 0;
        len bigint;
        b integer;
        shift integer := 0;
        tag integer;
        next integer;
    BEGIN
        IF octet_length(p_data) < 2 OR get_byte(p_data, 0) <> 1 THEN
            RETURN NULL;
        END IF;
        LOOP
            b := get_byte(p_data, pos);
            pos := pos + 1;
            n := n | ((b & 127)::bigint << shift);
            EXIT WHEN b < 128;
            shift := shift + 7;
        END LOOP;
        FOR i IN 1..n LOOP
            b := get_byte(p_data, pos);
            IF b < 128 THEN
                len := b;
                pos := pos + 1;
            ELSE
                len := 0;
                shift := 0;
                LOOP
                    b := get_byte(p_data, pos);
                    pos := pos + 1;
                    len := len | ((b & 127)::bigint << shift);
                    EXIT WHEN b < 128;
                    shift := shift + 7;
                END LOOP;
            END IF;
            tag := get_byte(p_data, pos + len::integer);
            IF tag <= 2 THEN
                next := pos + len::integer + 1;
            ELSIF tag <= 5 THEN
                next := pos + len::integer + 9;
            ELSIF tag <= 7 AND get_byte(p_data, pos + len::integer + 1) < 128 THEN
                next := pos + len::integer + 2 + get_byte(p_data, pos + len::integer + 1);
            ELSE
                next := orvane.encoded_value_end(p_data, pos + len::integer);
            END IF;
            IF len = octet_length(name) AND substring(p_data FROM pos + 1 FOR len::integer) = name THEN
                RETURN substring(p_data FROM pos + len::integer + 1 FOR next - pos - len::integer);
            END IF;
            pos := next;
        END LOOP;
        RETURN NULL;
    END
    $fn$;
    -- A top-level text field of a stored document; NULL when absent, not a text, or the document does not
    -- read (a damaged staff document names no role rather than stopping every write or an upgrade).
    CREATE FUNCTION orvane.document_text(p_data bytea, p_field text) RETURNS text
        LANGUAGE plpgsql IMMUTABLE STRICT SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        v bytea;
        pos integer := 1;
        len bigint := 0;
        b integer;
        shift integer := 0;
    BEGIN
        BEGIN
            v := orvane.document_field(p_data, p_field);
        EXCEPTION WHEN OTHERS THEN
            RETURN NULL;
        END;
        IF v IS NULL OR get_byte(v, 0) <> 6 THEN
            RETURN NULL;
        END IF;
        LOOP
            b := get_byte(v, pos);
            pos := pos + 1;
            len := len | ((b & 127)::bigint << shift);
            EXIT WHEN b < 128;
            shift := shift + 7;
        END LOOP;
        RETURN convert_from(substring(v FROM pos + 1 FOR len::integer), 'UTF8');
    END
    $fn$;

    -- Whether a stored role opens anything: it must be one the rule table gives some collection to.
    CREATE FUNCTION orvane.role_is_usable(p_role text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        RETURN p_role IS NOT NULL AND p_role <> 'full_access'
               AND EXISTS (SELECT 1 FROM orvane.access_rules WHERE p_role = ANY (readers));
    END
    $fn$;

    -- The signed-in staff member, in one query: the account the session works as (its own, or that of the
    -- sign-in token it signed in with), the role its users document names (as the server read it from the
    -- document), and whether that role reads every collection. All NULL when the account has no users
    -- document or its role opens nothing.
    CREATE FUNCTION orvane.caller(OUT project text, OUT uid text, OUT role text, OUT reads_all boolean)
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        SELECT a.project, a.uid, d.staff_role,
               NOT EXISTS (SELECT 1 FROM orvane.access_rules r WHERE NOT (d.staff_role = ANY (r.readers)))
          INTO project, uid, role, reads_all
          FROM orvane.accounts a
          JOIN orvane.documents d ON d.project = a.project AND d.path = 'users/' || a.uid
         WHERE a.role_name = coalesce((SELECT t.role_name FROM orvane.sign_in_roles s
                                         JOIN orvane.accounts t ON t.uid = s.uid
                                        WHERE s.role_name = session_user AND s.expires_at > now()),
                                      session_user::text)
           AND d.staff_role <> 'full_access'
           AND EXISTS (SELECT 1 FROM orvane.access_rules r WHERE d.staff_role = ANY (r.readers));
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.staff_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        RETURN (orvane.caller()).project;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.staff_is_admin(p_project text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        RETURN coalesce(c.project = p_project AND c.role = 'admin', false);
    END
    $fn$;

    -- Reads. Whoever reads every collection is checked as before, by the clinic alone: the project the
    -- caller reads everything of (NULL for a caller limited to some collections). Callers limited to some
    -- collections are checked row by row against the list of "project<US>rule key" they may read. Both are
    -- asked once per statement, and only when a row reaches them.
    -- From the path alone, so that a policy needs no column an index lacks.
    CREATE FUNCTION orvane.rule_key(p_path text) RETURNS text
        LANGUAGE sql IMMUTABLE AS $fn$
        SELECT CASE WHEN p_path LIKE 'clinic_settings/%' AND strpos(substr(p_path, 17), '/') = 0 THEN p_path
                    ELSE substring(p_path FROM '([^/]+)/[^/]+$') END
    $fn$;
    CREATE FUNCTION orvane.read_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF NOT c.reads_all THEN
            RETURN NULL;
        END IF;
        RETURN c.project;
    END
    $fn$;
    CREATE FUNCTION orvane.read_keys() RETURNS text[]
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        RETURN ARRAY(SELECT c.project || chr(31) || rule_key FROM orvane.access_rules
                      WHERE c.role = ANY (readers) AND rule_key <> '*');
    END
    $fn$;
    -- Reached by a row no rule let through: a row of the caller's own clinic is refused aloud (a read
    -- must fail, not come back empty); another clinic's row is merely not seen.
    CREATE FUNCTION orvane.refuse_read(p_project text, p_path text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER COST 1000 SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF p_project = orvane.staff_project() THEN
            RAISE EXCEPTION 'this account may not read %', p_path USING ERRCODE = '42501';
        END IF;
        RETURN false;
    END
    $fn$;

    -- Writes: refused unless the rules give the operation on every written row's collection to the
    -- caller's role. Checked at the end of each statement over the rows it wrote. The reserved rows keep
    -- their own check (the first administrator writes its record before it has a role).
    CREATE FUNCTION orvane.check_writes() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        acct orvane.accounts;
        own boolean;
        own_project text;
        own_role text;
        roles text[];
        allowed text[];
        listed text[];
        others boolean;
        refused record;
        widened boolean := false;
        config bytea;
    BEGIN
        SELECT * INTO acct FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF acct.uid IS NULL THEN
            RETURN NULL; -- the database's own administrator works behind the rules
        END IF;
        -- The writer's role as it stood before this statement, which may write the writer's own record.
        IF TG_OP = 'UPDATE' THEN
            SELECT true, b.staff_role INTO own, own_role FROM before b
             WHERE b.project = acct.project AND b.path = 'users/' || acct.uid;
        ELSIF TG_OP = 'DELETE' THEN
            SELECT true, w.staff_role INTO own, own_role FROM written w
             WHERE w.project = acct.project AND w.path = 'users/' || acct.uid;
        END IF;
        IF own IS NULL AND NOT (TG_OP = 'INSERT' AND EXISTS (
               SELECT 1 FROM written w WHERE w.project = acct.project AND w.path = 'users/' || acct.uid)) THEN
            SELECT d.staff_role INTO own_role FROM orvane.documents d
             WHERE d.project = acct.project AND d.path = 'users/' || acct.uid;
        END IF;
        IF orvane.role_is_usable(own_role) THEN
            own_project := acct.project;
        ELSE
            own_role := NULL;
        END IF;
        roles := ARRAY[own_role];
        LOOP
            SELECT coalesce(array_agg(r.rule_key) FILTER (
                       WHERE roles && CASE TG_ARGV[0] WHEN 'create' THEN r.creators WHEN 'change' THEN r.changers
                                                      ELSE r.removers END), '{}'),
                   coalesce(array_agg(r.rule_key), '{}')
              INTO allowed, listed FROM orvane.access_rules r;
            others := '*' = ANY (allowed);
            SELECT w.project, w.path INTO refused FROM written w
             WHERE w.project IS DISTINCT FROM own_project
                OR NOT CASE WHEN orvane.rule_key(w.path) = ANY (listed)
                            THEN orvane.rule_key(w.path) = ANY (allowed) ELSE others END
             LIMIT 1;
            EXIT WHEN refused.path IS NULL;
            -- Reception with full access counts as an administrator; the switch is read only when needed.
            EXIT WHEN widened OR own_role IS DISTINCT FROM 'receptionist';
            widened := true;
            -- As the switch stood before this statement: a configuration this statement creates had
            -- none, and one it changes is read as it was.
            IF TG_OP = 'UPDATE' THEN
                SELECT b.data INTO config FROM before b
                 WHERE b.project = own_project AND b.path = 'clinic_settings/config';
            END IF;
            IF config IS NULL AND NOT (TG_OP = 'INSERT' AND EXISTS (
                   SELECT 1 FROM written w WHERE w.project = own_project AND w.path = 'clinic_settings/config')) THEN
                SELECT d.data INTO config FROM orvane.documents d
                 WHERE d.project = own_project AND d.path = 'clinic_settings/config';
            END IF;
            EXIT WHEN orvane.document_field(config, 'receptionFullAccess') IS DISTINCT FROM '\x02'::bytea;
            roles := roles || 'full_access'::text;
        END LOOP;
        IF refused.path IS NULL THEN
            RETURN NULL;
        END IF;
        -- Without a role only the first administrator's own record gets through: the reserved rows' own
        -- check has let each of them through already.
        IF own_project IS NULL AND TG_ARGV[0] <> 'remove'
           AND NOT EXISTS (SELECT 1 FROM written w WHERE w.path !~ '^users/[^/]+$') THEN
            RETURN NULL;
        END IF;
        RAISE EXCEPTION 'this account may not % %', TG_ARGV[0], refused.path USING ERRCODE = '42501';
    END
    $fn$;

    -- Writes of the reserved rows: the clinic's administrator, and the first administrator's own record
    -- while set-up is open.
    CREATE OR REPLACE FUNCTION orvane.may_write(p_project text, p_path text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        acct orvane.accounts;
        reserved boolean := p_path ~ '^users/[^/]+$' OR p_path = 'clinic_settings/admin_bootstrap';
    BEGIN
        SELECT * INTO acct FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF acct.uid IS NOT NULL AND acct.project = p_project THEN
            IF orvane.staff_project() = p_project AND (NOT reserved OR orvane.staff_is_admin(p_project)) THEN
                RETURN true;
            END IF;
            IF p_path = 'users/' || acct.uid
               AND NOT EXISTS (SELECT 1 FROM orvane.documents
                                WHERE project = acct.project AND path = 'clinic_settings/admin_bootstrap') THEN
                RETURN true;
            END IF;
        END IF;
        IF reserved THEN
            RAISE EXCEPTION 'only the clinic''s administrator may write %', p_path USING ERRCODE = '42501';
        END IF;
        RAISE EXCEPTION 'this account may not write the clinic''s documents' USING ERRCODE = '42501';
    END
    $fn$;

    -- Everything that reads parent or grp goes, so that they can become columns derived from the path.
    DROP POLICY documents_directory ON orvane.documents;
    DROP POLICY documents_read ON orvane.documents;
    DROP POLICY field_index_directory ON orvane.field_index;
    DROP POLICY field_index_read ON orvane.field_index;
    DROP POLICY field_index_insert ON orvane.field_index;
    DROP POLICY field_index_delete ON orvane.field_index;
    DROP POLICY pair_index_read ON orvane.pair_index;
    DROP TRIGGER documents_reserved_write ON orvane.documents;
    DROP TRIGGER documents_reserved_delete ON orvane.documents;
    DROP TRIGGER field_index_reserved_write ON orvane.field_index;
    DROP TRIGGER field_index_reserved_delete ON orvane.field_index;
    DROP TRIGGER documents_staff_left ON orvane.documents;
    DROP TRIGGER documents_staff_role ON orvane.documents;

    -- One rewrite of the table: the derived columns and the index columns.
    ALTER TABLE orvane.documents
        DROP COLUMN parent,
        DROP COLUMN grp,
        ADD COLUMN parent text COLLATE "C" GENERATED ALWAYS AS (regexp_replace(path, '/[^/]*$', '')) STORED,
        ADD COLUMN grp text COLLATE "C" GENERATED ALWAYS AS (substring(path FROM '([^/]+)/[^/]+$')) STORED,
        -- The role a staff document names, as the server reads it from the document itself.
        ADD COLUMN staff_role text COLLATE "C" GENERATED ALWAYS AS (
            CASE WHEN path LIKE 'users/%' AND strpos(substr(path, 7), '/') = 0 THEN orvane.document_text(data, 'role') END) STORED,
        ADD COLUMN index_fields text[] COLLATE "C",
        ADD COLUMN index_modes smallint[],
        ADD COLUMN index_keys bytea[],
        ADD CONSTRAINT documents_path CHECK (path ~ '^[^/]+/[^/]+(/[^/]+/[^/]+)*$');
    CREATE INDEX documents_by_parent ON orvane.documents (project, parent, path);
    CREATE INDEX documents_by_group ON orvane.documents (project, grp, path);
    -- With its index columns a patient's row passes the 2 kB at which every write would compress it:
    -- rows stay as they are up to a page.
    ALTER TABLE orvane.documents SET (toast_tuple_target = 8160);
    -- The index rows already written are the documents' index columns from now on.
    UPDATE orvane.documents d SET index_fields = x.f, index_modes = x.m, index_keys = x.k
      FROM (SELECT project, path, array_agg(field ORDER BY field, mode, key) AS f,
                   array_agg(mode ORDER BY field, mode, key) AS m, array_agg(key ORDER BY field, mode, key) AS k
              FROM orvane.field_index GROUP BY project, path) x
     WHERE d.project = x.project AND d.path = x.path;
    -- Index rows of documents that are gone, or under another parent than their document's.
    DELETE FROM orvane.field_index f
     WHERE NOT EXISTS (SELECT 1 FROM orvane.documents d WHERE d.project = f.project AND d.path = f.path
                                                        AND d.parent = f.parent AND d.grp = f.grp);

    -- The index rows of written documents, from their index columns (NULL or unequal arrays give none
    -- of the missing parts). On a change only the rows that differ go and come.
    CREATE FUNCTION orvane.index_inserted() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path)
        SELECT DISTINCT w.project, w.parent, w.grp, u.field, u.mode, u.key, w.path
          FROM written w, unnest(w.index_fields, w.index_modes, w.index_keys) AS u(field, mode, key)
         WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL;
        RETURN NULL;
    END
    $fn$;
    CREATE FUNCTION orvane.index_updated() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        WITH changed AS MATERIALIZED (
            SELECT w.project, w.path, w.parent, w.grp, b.index_fields AS old_fields, b.index_modes AS old_modes,
                   b.index_keys AS old_keys, w.index_fields, w.index_modes, w.index_keys
              FROM written w JOIN before b ON b.project = w.project AND b.path = w.path
             WHERE b.index_fields IS DISTINCT FROM w.index_fields OR b.index_modes IS DISTINCT FROM w.index_modes
                OR b.index_keys IS DISTINCT FROM w.index_keys
        ), old_rows AS (
            SELECT c.project, c.path, u.field, u.mode, u.key
              FROM changed c, unnest(c.old_fields, c.old_modes, c.old_keys) AS u(field, mode, key)
        ), new_rows AS (
            SELECT c.project, c.path, u.field, u.mode, u.key
              FROM changed c, unnest(c.index_fields, c.index_modes, c.index_keys) AS u(field, mode, key)
             WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL
        ), gone AS (
            DELETE FROM orvane.field_index f
             WHERE f.project = ANY (ARRAY(SELECT DISTINCT project FROM changed))
               AND f.path = ANY (ARRAY(SELECT path FROM changed))
               AND (f.project, f.path, f.field, f.mode, f.key) IN (SELECT * FROM old_rows EXCEPT SELECT * FROM new_rows)
        )
        INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path)
        SELECT c.project, c.parent, c.grp, a.field, a.mode, a.key, a.path
          FROM (SELECT * FROM new_rows EXCEPT SELECT * FROM old_rows) a
          JOIN changed c ON c.project = a.project AND c.path = a.path;
        RETURN NULL;
    END
    $fn$;
    -- Written by the server only, so the deleting trigger works with the server's rights too.
    CREATE OR REPLACE FUNCTION orvane.drop_index_rows() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        DELETE FROM orvane.field_index f USING gone g WHERE f.project = g.project AND f.path = g.path;
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER documents_index_insert AFTER INSERT ON orvane.documents
        REFERENCING NEW TABLE AS written FOR EACH STATEMENT EXECUTE FUNCTION orvane.index_inserted();
    CREATE TRIGGER documents_index_update AFTER UPDATE ON orvane.documents
        REFERENCING OLD TABLE AS before NEW TABLE AS written FOR EACH STATEMENT EXECUTE FUNCTION orvane.index_updated();
    CREATE TRIGGER documents_check_insert AFTER INSERT ON orvane.documents
        REFERENCING NEW TABLE AS written FOR EACH STATEMENT EXECUTE FUNCTION orvane.check_writes('create');
    CREATE TRIGGER documents_check_update AFTER UPDATE ON orvane.documents
        REFERENCING OLD TABLE AS before NEW TABLE AS written FOR EACH STATEMENT EXECUTE FUNCTION orvane.check_writes('change');
    CREATE TRIGGER documents_check_delete AFTER DELETE ON orvane.documents
        REFERENCING OLD TABLE AS written FOR EACH STATEMENT EXECUTE FUNCTION orvane.check_writes('remove');

    -- The reserved rows, by their path.
    CREATE TRIGGER documents_reserved_write BEFORE INSERT OR UPDATE ON orvane.documents FOR EACH ROW
        WHEN (NEW.path ~ '^users/[^/]+$' OR NEW.path = 'clinic_settings/admin_bootstrap')
        EXECUTE FUNCTION orvane.check_reserved_write();
    CREATE TRIGGER documents_reserved_delete BEFORE DELETE ON orvane.documents FOR EACH ROW
        WHEN (OLD.path ~ '^users/[^/]+$' OR OLD.path = 'clinic_settings/admin_bootstrap')
        EXECUTE FUNCTION orvane.check_reserved_write();

    -- A staff document that goes, names no usable role, or names another role than before: whoever
    -- listened may no longer be allowed to hear everything, so the channel moves.
    CREATE OR REPLACE FUNCTION orvane.move_channel_if_staff_left() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        doc orvane.documents := CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
        role_after text := CASE WHEN TG_OP = 'DELETE' THEN NULL ELSE NEW.staff_role END;
        role_before text := CASE WHEN TG_OP = 'UPDATE' THEN OLD.staff_role END;
    BEGIN
        IF NOT orvane.role_is_usable(role_after) OR (TG_OP = 'UPDATE' AND role_before IS DISTINCT FROM role_after) THEN
            PERFORM orvane.move_change_channel(doc.project);
        END IF;
        RETURN NULL;
    END
    $fn$;
    CREATE CONSTRAINT TRIGGER documents_staff_left AFTER DELETE ON orvane.documents DEFERRABLE INITIALLY DEFERRED
        FOR EACH ROW WHEN (OLD.path ~ '^users/[^/]+$') EXECUTE FUNCTION orvane.move_channel_if_staff_left();
    CREATE CONSTRAINT TRIGGER documents_staff_role AFTER INSERT OR UPDATE ON orvane.documents
        DEFERRABLE INITIALLY DEFERRED
        FOR EACH ROW WHEN (NEW.path ~ '^users/[^/]+$') EXECUTE FUNCTION orvane.move_channel_if_staff_left();

    -- Reading, by the rules (see read_project).
    CREATE POLICY documents_read ON orvane.documents FOR SELECT TO orvane_staff, orvane_guest
        USING (path = 'clinic_settings/admin_bootstrap'
               OR (project || '') = (SELECT orvane.read_project())
               OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[])
               OR orvane.refuse_read(project, path));
    CREATE POLICY field_index_read ON orvane.field_index FOR SELECT TO orvane_staff
        USING ((project || '') = (SELECT orvane.read_project())
               OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[])
               OR orvane.refuse_read(project, path));
    CREATE POLICY pair_index_read ON orvane.pair_index FOR SELECT TO orvane_staff
        USING ((project || '') = (SELECT orvane.read_project())
               OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[])
               OR orvane.refuse_read(project, path));
    CREATE POLICY documents_directory ON orvane.documents FOR SELECT TO orvane_directory
        USING (path ~ '^users/[^/]+$');
    CREATE POLICY field_index_directory ON orvane.field_index FOR SELECT TO orvane_directory
        USING (path ~ '^users/[^/]+$');

    -- Clients write documents only, and of a stored document only its content.
    REVOKE INSERT, UPDATE, DELETE ON orvane.field_index FROM orvane_staff;
    REVOKE INSERT, UPDATE ON orvane.documents FROM orvane_staff;
    GRANT INSERT (project, path, data, create_time, update_time, version, index_fields, index_modes, index_keys)
        ON orvane.documents TO orvane_staff;
    GRANT UPDATE (data, update_time, version, index_fields, index_modes, index_keys) ON orvane.documents TO orvane_staff;

    -- (The document readers stay open to all: the staff_role column is computed with the writer's rights.)
    REVOKE ALL ON FUNCTION orvane.role_is_usable(text), orvane.caller(), orvane.staff_is_admin(text),
        orvane.check_writes(), orvane.index_inserted(), orvane.index_updated(), orvane.drop_index_rows() FROM PUBLIC;
    REVOKE ALL ON FUNCTION orvane.read_project(), orvane.read_keys(), orvane.refuse_read(text, text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.read_project(), orvane.read_keys(), orvane.refuse_read(text, text)
        TO orvane_staff, orvane_guest;

    UPDATE orvane.schema_version SET version = 8;
END
$migrate$;
-- Version 9: patients' portal logins and queued writes.
-- - The staff who may register patients (administrators, doctors, receptionists) create patients' portal
--   accounts; such an account is marked as a portal login and can never become staff (no users document
--   for it is accepted). Staff accounts stay the administrator's.
-- - A write a computer kept while the server was out of reach carries an id; the server records the ids
--   it applied (in the write's own transaction), so a write whose answer was lost is not applied twice.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 9 THEN
        RETURN;
    END IF;
    ALTER TABLE orvane.accounts ADD COLUMN IF NOT EXISTS portal boolean NOT NULL DEFAULT false;

    -- The signed-in staff member (as the server reads the role from the stored users document) is one who
    -- registers patients, and not a patient's portal login.
    CREATE OR REPLACE FUNCTION orvane.staff_registers_patients(p_project text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        RETURN coalesce(c.project = p_project AND c.role IN ('admin', 'doctor', 'receptionist')
                        AND NOT EXISTS (SELECT 1 FROM orvane.accounts a WHERE a.uid = c.uid AND a.portal), false);
    END
    $fn$;

    -- Until the first administrator is set up anyone may create an account of a project this database
    -- serves; afterwards the project's administrator creates any account, and the other staff who
    -- register patients create portal logins only.
    CREATE OR REPLACE FUNCTION orvane.create_account(p_project text, p_email text, p_email_key text, p_verifier text)
        RETURNS text LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        new_uid text := replace(gen_random_uuid()::text, '-', '');
        new_role text := orvane.account_role_name(p_project, p_email_key);
        as_portal boolean := false;
    BEGIN
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        IF NOT EXISTS (SELECT 1 FROM orvane.projects WHERE project = p_project) THEN
            RAISE EXCEPTION 'this database serves no such clinic' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM orvane.documents WHERE project = p_project AND path = 'clinic_settings/admin_bootstrap')
           AND (orvane.staff_project() IS DISTINCT FROM p_project OR NOT orvane.staff_is_admin(p_project)) THEN
            IF orvane.staff_project() IS DISTINCT FROM p_project OR NOT orvane.staff_registers_patients(p_project) THEN
                RAISE EXCEPTION 'accounts are created by the clinic''s administrator' USING ERRCODE = '42501';
            END IF;
            as_portal := true;
        END IF;
        PERFORM pg_advisory_xact_lock(hashtext(new_role));
        IF EXISTS (SELECT 1 FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key) THEN
            RAISE EXCEPTION 'email-already-in-use' USING ERRCODE = 'OV001';
        END IF;
        -- A role left behind by a deleted account (a role cannot be dropped from its own session).
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = new_role) THEN
            EXECUTE format('DROP ROLE %I', new_role);
        END IF;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.accounts (uid, project, email, email_key, role_name, portal)
            VALUES (new_uid, p_project, p_email, p_email_key, new_role, as_portal);
        RETURN new_uid;
    END
    $fn$;

    -- A portal login made by the front desk never gets a staff record, whoever writes it.
    CREATE OR REPLACE FUNCTION orvane.refuse_portal_staff() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF EXISTS (SELECT 1 FROM orvane.accounts
                    WHERE project = NEW.project AND portal AND 'users/' || uid = NEW.path) THEN
            RAISE EXCEPTION 'a patient''s portal login cannot be a staff account' USING ERRCODE = '42501';
        END IF;
        RETURN NEW;
    END
    $fn$;
    DROP TRIGGER IF EXISTS documents_portal_not_staff ON orvane.documents;
    CREATE TRIGGER documents_portal_not_staff BEFORE INSERT OR UPDATE ON orvane.documents FOR EACH ROW
        WHEN (NEW.path LIKE 'users/%') EXECUTE FUNCTION orvane.refuse_portal_staff();

    -- Ids of the queued writes the server applied, recorded in the write's own transaction (a refused
    -- or rolled back write records nothing). Kept for 30 days: no computer holds a write that long.
    CREATE TABLE IF NOT EXISTS orvane.applied_writes (
        project    text COLLATE "C" NOT NULL,
        write_id   text COLLATE "C" NOT NULL,
        applied_at timestamptz NOT NULL DEFAULT now(),
        PRIMARY KEY (project, write_id)
    );
    CREATE INDEX IF NOT EXISTS applied_writes_by_time ON orvane.applied_writes (applied_at);
    REVOKE ALL ON orvane.applied_writes FROM PUBLIC;

    -- Records the id of a kept write in the write's own transaction; one the server applied before is
    -- refused with OV009, which ends that transaction with nothing written. Only an account of the
    -- project records ids for it (the first administrator's own record comes before any access).
    CREATE OR REPLACE FUNCTION orvane.apply_once(p_project text, p_write_id text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM orvane.accounts
                        WHERE role_name = orvane.session_account_role() AND project = p_project) THEN
            RAISE EXCEPTION 'this account may not write the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF p_write_id IS NULL OR length(p_write_id) NOT BETWEEN 16 AND 80 THEN
            RAISE EXCEPTION 'a write id is required' USING ERRCODE = '22023';
        END IF;
        INSERT INTO orvane.applied_writes (project, write_id) VALUES (p_project, p_write_id) ON CONFLICT DO NOTHING;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'write % was applied before', p_write_id USING ERRCODE = 'OV009';
        END IF;
        IF random() < 0.001 THEN
            DELETE FROM orvane.applied_writes WHERE applied_at < now() - interval '30 days';
        END IF;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.apply_once(text, text), orvane.staff_registers_patients(text),
        orvane.refuse_portal_staff() FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.apply_once(text, text) TO orvane_staff;

    UPDATE orvane.schema_version SET version = 9;
END
$migrate$;
-- Version 10: rules for single fields of a document. A document of a key listed here may have those
-- fields changed by the roles the field's row names, whatever the document's own rule says; every other
-- field of it keeps the document's rule. The front desk keeps the clinic's follow-up values, which live
-- in the clinic's configuration, without being given the rest of it.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 10 THEN
        RETURN;
    END IF;

    CREATE TABLE orvane.access_field_rules (
        rule_key text COLLATE "C" NOT NULL,
        field    text COLLATE "C" NOT NULL,
        changers text[] COLLATE "C" NOT NULL,
        PRIMARY KEY (rule_key, field)
    );
    REVOKE ALL ON orvane.access_field_rules FROM PUBLIC;
    INSERT INTO orvane.access_field_rules (rule_key, field, changers) VALUES
        ('clinic_settings/config', 'followUp', '{admin,doctor,full_access,receptionist}');

    -- The top-level fields of a stored document with each one's encoded value (kind byte and payload).
    -- Raises when the document does not read.
    CREATE FUNCTION orvane.document_fields(p_data bytea) RETURNS TABLE (name text, value bytea)
        LANGUAGE plpgsql IMMUTABLE STRICT SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        pos integer := 1;
        n bigint := 0;
        len bigint;
        b integer;
        shift integer := 0;
        next integer;
    BEGIN
        IF octet_length(p_data) < 2 OR get_byte(p_data, 0) <> 1 THEN
            RAISE EXCEPTION 'a stored document is damaged' USING ERRCODE = 'XX001';
        END IF;
        LOOP
            b := get_byte(p_data, pos);
            pos := pos + 1;
            n := n | ((b & 127)::bigint << shift);
            EXIT WHEN b < 128;
            shift := shift + 7;
            IF shift > 35 THEN
                RAISE EXCEPTION 'a stored document is damaged' USING ERRCODE = 'XX001';
            END IF;
        END LOOP;
        FOR i IN 1..n LOOP
            len := 0;
            shift := 0;
            LOOP
                b := get_byte(p_data, pos);
                pos := pos + 1;
                len := len | ((b & 127)::bigint << shift);
                EXIT WHEN b < 128;
                shift := shift + 7;
                IF shift > 35 THEN
                    RAISE EXCEPTION 'a stored document is damaged' USING ERRCODE = 'XX001';
                END IF;
            END LOOP;
            next := orvane.encoded_value_end(p_data, pos + len::integer);
            name := convert_from(substring(p_data FROM pos + 1 FOR len::integer), 'UTF8');
            value := substring(p_data FROM pos + len::integer + 1 FOR next - pos - len::integer);
            RETURN NEXT;
            pos := next;
        END LOOP;
        IF pos <> octet_length(p_data) THEN
            RAISE EXCEPTION 'a stored document is damaged' USING ERRCODE = 'XX001';
        END IF;
    END
    $fn$;

    -- Whether roles may turn the document old (NULL: none) into new, given whether the document's own
    -- rule lets them (p_document). Each changed field needs its own rule's roles, or the document's rule
    -- when it has none. A write that changes nothing passes for whoever may change some field of it.
    CREATE FUNCTION orvane.fields_allowed(p_rule_key text, p_old bytea, p_new bytea, p_roles text[],
                                          p_document boolean) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        changed text[];
    BEGIN
        BEGIN
            SELECT coalesce(array_agg(coalesce(o.name, n.name)), '{}') INTO changed
              FROM (SELECT * FROM orvane.document_fields(p_old)) o
              FULL JOIN (SELECT * FROM orvane.document_fields(p_new)) n ON n.name = o.name
             WHERE o.value IS DISTINCT FROM n.value;
        EXCEPTION WHEN OTHERS THEN
            -- A document that does not read may have changed any field.
            RETURN p_document AND NOT EXISTS (SELECT 1 FROM orvane.access_field_rules f
                                               WHERE f.rule_key = p_rule_key AND NOT (p_roles && f.changers));
        END;
        IF cardinality(changed) = 0 THEN
            RETURN p_document OR EXISTS (SELECT 1 FROM orvane.access_field_rules f
                                          WHERE f.rule_key = p_rule_key AND p_roles && f.changers);
        END IF;
        RETURN NOT EXISTS (
            SELECT 1 FROM unnest(changed) AS c(name)
              LEFT JOIN orvane.access_field_rules f ON f.rule_key = p_rule_key AND f.field = c.name
             WHERE NOT CASE WHEN f.field IS NULL THEN p_document ELSE p_roles && f.changers END);
    END
    $fn$;

    -- The writes' check, with the rows of keys that have field rules judged by fields_allowed.
    CREATE OR REPLACE FUNCTION orvane.check_writes() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        acct orvane.accounts;
        own boolean;
        own_project text;
        own_role text;
        roles text[];
        allowed text[];
        listed text[];
        others boolean;
        refused record;
        widened boolean := false;
        config bytea;
        fielded text[];
    BEGIN
        SELECT * INTO acct FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF acct.uid IS NULL THEN
            RETURN NULL; -- the database's own administrator works behind the rules
        END IF;
        -- The writer's role as it stood before this statement, which may write the writer's own record.
        IF TG_OP = 'UPDATE' THEN
            SELECT true, b.staff_role INTO own, own_role FROM before b
             WHERE b.project = acct.project AND b.path = 'users/' || acct.uid;
        ELSIF TG_OP = 'DELETE' THEN
            SELECT true, w.staff_role INTO own, own_role FROM written w
             WHERE w.project = acct.project AND w.path = 'users/' || acct.uid;
        END IF;
        IF own IS NULL AND NOT (TG_OP = 'INSERT' AND EXISTS (
               SELECT 1 FROM written w WHERE w.project = acct.project AND w.path = 'users/' || acct.uid)) THEN
            SELECT d.staff_role INTO own_role FROM orvane.documents d
             WHERE d.project = acct.project AND d.path = 'users/' || acct.uid;
        END IF;
        IF orvane.role_is_usable(own_role) THEN
            own_project := acct.project;
        ELSE
            own_role := NULL;
        END IF;
        roles := ARRAY[own_role];
        -- A removal goes by the document's rule alone.
        SELECT coalesce(array_agg(DISTINCT f.rule_key), '{}') INTO fielded FROM orvane.access_field_rules f
         WHERE TG_ARGV[0] <> 'remove';
        LOOP
            SELECT coalesce(array_agg(r.rule_key) FILTER (
                       WHERE roles && CASE TG_ARGV[0] WHEN 'create' THEN r.creators WHEN 'change' THEN r.changers
                                                      ELSE r.removers END), '{}'),
                   coalesce(array_agg(r.rule_key), '{}')
              INTO allowed, listed FROM orvane.access_rules r;
            others := '*' = ANY (allowed);
            -- Rows whose key has field rules are judged field by field (a removal by the document's rule).
            SELECT w.project, w.path INTO refused FROM written w
             WHERE w.project IS DISTINCT FROM own_project
                OR (NOT orvane.rule_key(w.path) = ANY (fielded)
                    AND NOT CASE WHEN orvane.rule_key(w.path) = ANY (listed)
                                 THEN orvane.rule_key(w.path) = ANY (allowed) ELSE others END)
             LIMIT 1;
            IF refused.path IS NULL AND cardinality(fielded) > 0 THEN
                IF TG_OP = 'UPDATE' THEN
                    SELECT w.project, w.path INTO refused FROM written w
                      JOIN before b ON b.project = w.project AND b.path = w.path
                     WHERE orvane.rule_key(w.path) = ANY (fielded)
                       AND NOT orvane.fields_allowed(orvane.rule_key(w.path), b.data, w.data, roles,
                               CASE WHEN orvane.rule_key(w.path) = ANY (listed)
                                    THEN orvane.rule_key(w.path) = ANY (allowed) ELSE others END)
                     LIMIT 1;
                ELSE
                    SELECT w.project, w.path INTO refused FROM written w
                     WHERE orvane.rule_key(w.path) = ANY (fielded)
                       AND NOT orvane.fields_allowed(orvane.rule_key(w.path), NULL, w.data, roles,
                               CASE WHEN orvane.rule_key(w.path) = ANY (listed)
                                    THEN orvane.rule_key(w.path) = ANY (allowed) ELSE others END)
                     LIMIT 1;
                END IF;
            END IF;
            EXIT WHEN refused.path IS NULL;
            -- Reception with full access counts as an administrator; the switch is read only when needed.
            EXIT WHEN widened OR own_role IS DISTINCT FROM 'receptionist';
            widened := true;
            -- As the switch stood before this statement: a configuration this statement creates had
            -- none, and one it changes is read as it was.
            IF TG_OP = 'UPDATE' THEN
                SELECT b.data INTO config FROM before b
                 WHERE b.project = own_project AND b.path = 'clinic_settings/config';
            END IF;
            IF config IS NULL AND NOT (TG_OP = 'INSERT' AND EXISTS (
                   SELECT 1 FROM written w WHERE w.project = own_project AND w.path = 'clinic_settings/config')) THEN
                SELECT d.data INTO config FROM orvane.documents d
                 WHERE d.project = own_project AND d.path = 'clinic_settings/config';
            END IF;
            EXIT WHEN orvane.document_field(config, 'receptionFullAccess') IS DISTINCT FROM '\x02'::bytea;
            roles := roles || 'full_access'::text;
        END LOOP;
        IF refused.path IS NULL THEN
            RETURN NULL;
        END IF;
        -- Without a role only the first administrator's own record gets through: the reserved rows' own
        -- check has let each of them through already.
        IF own_project IS NULL AND TG_ARGV[0] <> 'remove'
           AND NOT EXISTS (SELECT 1 FROM written w WHERE w.path !~ '^users/[^/]+$') THEN
            RETURN NULL;
        END IF;
        RAISE EXCEPTION 'this account may not % %', TG_ARGV[0], refused.path USING ERRCODE = '42501';
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.document_fields(bytea), orvane.fields_allowed(text, bytea, bytea, text[], boolean)
        FROM PUBLIC;

    UPDATE orvane.schema_version SET version = 10;
END
$migrate$;
-- Version 11: whether reception counts as an administrator is the clinic owner's to decide: the switch
-- is changed by administrators only, whoever else may change the rest of the configuration.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 11 THEN
        RETURN;
    END IF;
    INSERT INTO orvane.access_field_rules (rule_key, field, changers) VALUES
        ('clinic_settings/config', 'receptionFullAccess', '{admin}');
    UPDATE orvane.schema_version SET version = 11;
END
$migrate$;
-- Version 12: an account that reads only some collections (a lab) hears only of changes to those. A
-- project has a channel per audience: "*" for whoever reads everything (and the database's owner), and
-- one for each role limited to some collections, told only the documents that role reads, numbered on
-- its own. A statement that touches nothing an audience reads sends it nothing and takes no number.
-- Small changes carry their documents.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 12 THEN
        RETURN;
    END IF;
    ALTER TABLE orvane.change_channels ADD COLUMN audience text COLLATE "C" NOT NULL DEFAULT '*';
    ALTER TABLE orvane.change_channels DROP CONSTRAINT change_channels_pkey;
    ALTER TABLE orvane.change_channels ADD PRIMARY KEY (project, audience);

    CREATE FUNCTION orvane.change_channel(p_project text, p_audience text) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        found text;
    BEGIN
        SELECT channel INTO found FROM orvane.change_channels WHERE project = p_project AND audience = p_audience;
        IF found IS NULL THEN
            INSERT INTO orvane.change_channels (project, audience, channel)
                VALUES (p_project, p_audience, orvane.new_channel_name())
                ON CONFLICT (project, audience) DO NOTHING;
            SELECT channel INTO found FROM orvane.change_channels WHERE project = p_project AND audience = p_audience;
        END IF;
        RETURN found;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.change_channel(p_project text) RETURNS text
        LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT orvane.change_channel(p_project, '*')
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.listen_changes(p_project text) RETURNS boolean
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS DISTINCT FROM p_project THEN
            IF NOT (EXISTS (SELECT 1 FROM pg_catalog.pg_database d WHERE d.datname = current_database()
                               AND pg_catalog.pg_has_role(session_user, d.datdba, 'MEMBER'))
                    AND EXISTS (SELECT 1 FROM orvane.projects WHERE project = p_project)) THEN
                RETURN false;
            END IF;
            c.reads_all := true; -- the database's owner
        END IF;
        EXECUTE format('LISTEN %I', orvane.change_channel(p_project, CASE WHEN c.reads_all THEN '*' ELSE c.role END));
        RETURN true;
    END
    $fn$;

    -- Every audience of the project gets a new name; each old one hears "moved" last.
    CREATE OR REPLACE FUNCTION orvane.move_change_channel(p_project text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        a record;
    BEGIN
        FOR a IN SELECT audience, channel FROM orvane.change_channels WHERE project = p_project
                  ORDER BY audience FOR UPDATE LOOP
            UPDATE orvane.change_channels SET channel = orvane.new_channel_name()
             WHERE project = p_project AND audience = a.audience;
            PERFORM pg_notify(a.channel, 'moved');
        END LOOP;
    END
    $fn$;

    -- Counter rows are locked in audience order by every writer, so two writers never wait on each other
    -- the other way round. A notice carries the documents themselves when they are small (4 KiB of
    -- stored documents in all), so that listeners need not read them again: "D", then per document its
    -- path, version, creation and update times and stored form in base64 (group separators between),
    -- or its path alone when it was removed.
    CREATE OR REPLACE FUNCTION orvane.notify_changes() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        p text;
        a record;
        readable text[];
        written integer;
        path_bytes bigint;
        data_bytes bigint;
        ch text;
        n bigint;
        body text;
    BEGIN
        FOR p IN SELECT DISTINCT project FROM changed LOOP
            PERFORM orvane.change_channel(p, '*');
            FOR a IN SELECT audience FROM orvane.change_channels WHERE project = p ORDER BY audience LOOP
                readable := CASE WHEN a.audience = '*' THEN NULL
                                 ELSE ARRAY(SELECT rule_key FROM orvane.access_rules
                                             WHERE a.audience = ANY (readers) AND rule_key <> '*') END;
                SELECT count(*), coalesce(sum(octet_length(path) + 1), 0), coalesce(sum(octet_length(data)), 0)
                  INTO written, path_bytes, data_bytes
                  FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                CONTINUE WHEN written = 0;
                UPDATE orvane.change_channels SET last_change = last_change + 1
                 WHERE project = p AND audience = a.audience
                 RETURNING channel, last_change INTO ch, n;
                body := NULL;
                IF TG_OP = 'DELETE' THEN
                    IF path_bytes <= 7900 THEN
                        SELECT 'D' || chr(30) || string_agg(path, chr(31)) INTO body
                          FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                    END IF;
                ELSIF data_bytes <= 4096 THEN
                    SELECT 'D' || chr(30) || string_agg(path || chr(29) || version || chr(29) || create_time || chr(29)
                                                        || update_time || chr(29) || translate(encode(data, 'base64'), E'\n', ''),
                                                        chr(31))
                      INTO body
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                    IF octet_length(body) > 7900 THEN
                        body := NULL;
                    END IF;
                END IF;
                IF body IS NULL AND path_bytes <= 7900 THEN
                    SELECT 'd' || chr(30) || string_agg(path, chr(31)) INTO body
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                ELSIF body IS NULL THEN
                    SELECT 'c' || chr(30) || string_agg(DISTINCT parent, chr(31)) INTO body
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                    IF octet_length(body) > 7900 THEN
                        body := '*';
                    END IF;
                END IF;
                PERFORM pg_notify(ch, n::text || chr(30) || body);
            END LOOP;
        END LOOP;
        RETURN NULL;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.change_channel(text, text), orvane.change_channel(text) FROM PUBLIC;

    UPDATE orvane.schema_version SET version = 12;
END
$migrate$;
-- Version 13: the group index holds the rows of subcollections only. A collection group query reads a
-- top-level collection of that id through the collection index and the subcollections through the group
-- index; the rows of top-level collections (most of a clinic's) are kept in one index fewer, which a
-- write pays for. Clients that query the group index as before would read it whole: the database records
-- the oldest client version it serves, and an older client asks for an update instead of running.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 13 THEN
        RETURN;
    END IF;
    DROP INDEX orvane.field_index_by_group;
    CREATE INDEX field_index_by_group ON orvane.field_index (project, grp, field, mode, key, path) WHERE parent <> grp;
    DROP INDEX orvane.documents_by_group;
    CREATE INDEX documents_by_group ON orvane.documents (project, grp, path) WHERE parent <> grp;

    ALTER TABLE orvane.schema_version ADD COLUMN oldest_client text NOT NULL DEFAULT '1.0.0';
    -- Asked before anything else, also before sign-in.
    CREATE FUNCTION orvane.oldest_client() RETURNS text
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT oldest_client FROM orvane.schema_version
    $fn$;
    REVOKE ALL ON FUNCTION orvane.oldest_client() FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.oldest_client() TO orvane_staff, orvane_guest, orvane_directory;

    UPDATE orvane.schema_version SET version = 13;
END
$migrate$;
-- Version 14: a notice is believed only as far as its sender could have written what it says. Anyone who
-- hears a channel can send on it (its name is no secret from its own audience): a notice carries the
-- documents themselves only when every role of its audience may itself create and change them (for a
-- removal: remove them), and otherwise names them alone, to be read. A client asks which documents its
-- channel may carry when it starts listening and reads any other document a notice claims to carry.
-- Statistics asked for by writing clients are taken only once enough of the index changed.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 14 THEN
        RETURN;
    END IF;

    -- Per rule key: whether notices to the audience may carry its documents as they now stand (changes)
    -- and its removals. Audience "*" is every role that reads everything; any other is that role alone.
    -- Full access is not counted on: it is a switch, not a role of its own.
    CREATE FUNCTION orvane.audience_carries(p_audience text)
        RETURNS TABLE (rule_key text, changes boolean, removals boolean)
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    #variable_conflict use_column
    DECLARE
        roles text[] := ARRAY[p_audience];
    BEGIN
        IF p_audience = '*' THEN
            -- A role that reads every key is among the readers of any one of them.
            roles := ARRAY(SELECT DISTINCT x.role
                             FROM unnest((SELECT r.readers FROM orvane.access_rules r LIMIT 1)) AS x(role)
                            WHERE x.role <> 'full_access'
                              AND NOT EXISTS (SELECT 1 FROM orvane.access_rules o WHERE NOT (x.role = ANY (o.readers))));
        END IF;
        RETURN QUERY
            SELECT r.rule_key,
                   cardinality(roles) > 0 AND roles <@ r.creators AND roles <@ r.changers
                       AND NOT EXISTS (SELECT 1 FROM orvane.access_field_rules f
                                        WHERE f.rule_key = r.rule_key AND NOT (roles <@ f.changers)),
                   cardinality(roles) > 0 AND roles <@ r.removers
              FROM orvane.access_rules r;
    END
    $fn$;

    -- What the caller's channel may carry (the database's owner hears the channel of "*").
    CREATE FUNCTION orvane.notice_carries(p_project text)
        RETURNS TABLE (rule_key text, changes boolean, removals boolean)
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS DISTINCT FROM p_project THEN
            c.reads_all := true;
        END IF;
        RETURN QUERY SELECT * FROM orvane.audience_carries(CASE WHEN c.reads_all THEN '*' ELSE c.role END);
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.audience_carries(text), orvane.notice_carries(text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.notice_carries(text) TO orvane_staff;

    -- What an audience's notices may carry, kept on its counter row (which every notice updates anyway)
    -- so that a statement does not ask the rules again: rule keys listed, those whose documents carry and
    -- those whose removals carry. NULL until the first notice fills them; a version that changes the rules
    -- sets them NULL again.
    ALTER TABLE orvane.change_channels ADD COLUMN listed text[] COLLATE "C",
                                       ADD COLUMN carried text[] COLLATE "C",
                                       ADD COLUMN carried_removals text[] COLLATE "C";

    -- As in version 12, with a notice carrying documents only when the audience may carry every one of
    -- them; otherwise it names them ("d"), which clients of every version read as "read these".
    CREATE OR REPLACE FUNCTION orvane.notify_changes() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        p text;
        a record;
        readable text[];
        keys text[];
        keys_carried text[];
        keys_removed text[];
        carries text[];
        written integer;
        uncarried integer;
        path_bytes bigint;
        data_bytes bigint;
        ch text;
        n bigint;
        body text;
    BEGIN
        FOR p IN SELECT DISTINCT project FROM changed LOOP
            PERFORM orvane.change_channel(p, '*');
            FOR a IN SELECT c.audience, c.listed, c.carried, c.carried_removals FROM orvane.change_channels c
                      WHERE c.project = p ORDER BY c.audience LOOP
                readable := CASE WHEN a.audience = '*' THEN NULL
                                 ELSE ARRAY(SELECT rule_key FROM orvane.access_rules
                                             WHERE a.audience = ANY (readers) AND rule_key <> '*') END;
                SELECT count(*), coalesce(sum(octet_length(path) + 1), 0), coalesce(sum(octet_length(data)), 0)
                  INTO written, path_bytes, data_bytes
                  FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                CONTINUE WHEN written = 0;
                keys := a.listed;
                keys_carried := a.carried;
                keys_removed := a.carried_removals;
                IF keys IS NULL THEN
                    SELECT coalesce(array_agg(c.rule_key), '{}'), coalesce(array_agg(c.rule_key) FILTER (WHERE c.changes), '{}'),
                           coalesce(array_agg(c.rule_key) FILTER (WHERE c.removals), '{}')
                      INTO keys, keys_carried, keys_removed FROM orvane.audience_carries(a.audience) c;
                END IF;
                uncarried := 0;
                IF (TG_OP = 'DELETE' AND path_bytes <= 7900) OR (TG_OP <> 'DELETE' AND data_bytes <= 4096) THEN
                    carries := CASE WHEN TG_OP = 'DELETE' THEN keys_removed ELSE keys_carried END;
                    SELECT count(*) INTO uncarried
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable))
                       AND NOT CASE WHEN orvane.rule_key(path) = ANY (keys) THEN orvane.rule_key(path) = ANY (carries)
                                    ELSE '*' = ANY (carries) END;
                END IF;
                UPDATE orvane.change_channels
                   SET last_change = last_change + 1, listed = keys, carried = keys_carried, carried_removals = keys_removed
                 WHERE project = p AND audience = a.audience
                 RETURNING channel, last_change INTO ch, n;
                body := NULL;
                IF uncarried > 0 THEN
                    NULL; -- named below
                ELSIF TG_OP = 'DELETE' THEN
                    IF path_bytes <= 7900 THEN
                        SELECT 'D' || chr(30) || string_agg(path, chr(31)) INTO body
                          FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                    END IF;
                ELSIF data_bytes <= 4096 THEN
                    SELECT 'D' || chr(30) || string_agg(path || chr(29) || version || chr(29) || create_time || chr(29)
                                                        || update_time || chr(29) || translate(encode(data, 'base64'), E'\n', ''),
                                                        chr(31))
                      INTO body
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                    IF octet_length(body) > 7900 THEN
                        body := NULL;
                    END IF;
                END IF;
                IF body IS NULL AND path_bytes <= 7900 THEN
                    SELECT 'd' || chr(30) || string_agg(path, chr(31)) INTO body
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                ELSIF body IS NULL THEN
                    SELECT 'c' || chr(30) || string_agg(DISTINCT parent, chr(31)) INTO body
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                    IF octet_length(body) > 7900 THEN
                        body := '*';
                    END IF;
                END IF;
                PERFORM pg_notify(ch, n::text || chr(30) || body);
            END LOOP;
        END LOOP;
        RETURN NULL;
    END
    $fn$;

    -- Statistics are taken again only once a good part of the field index changed since they were last
    -- taken (a tenth past a first thousand rows, as the server's own upkeep counts): an import into a new
    -- or small clinic still gets them at once, while a large clinic is no longer analysed anew every few
    -- seconds as its computers write (half a second of the server's time each at 100,000 patients).
    CREATE OR REPLACE FUNCTION orvane.refresh_statistics() RETURNS boolean
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF orvane.staff_project() IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_stat_user_tables s
                    WHERE s.schemaname = 'orvane' AND s.relname = 'field_index'
                      AND (greatest(s.last_analyze, s.last_autoanalyze) > now() - interval '5 seconds'
                           OR s.n_mod_since_analyze < 1000 + 0.1 * (SELECT greatest(c.reltuples, 0) FROM pg_catalog.pg_class c
                                                                      WHERE c.oid = 'orvane.field_index'::regclass)))
           OR NOT pg_try_advisory_xact_lock(741852964) THEN
            RETURN false;
        END IF;
        ANALYZE orvane.documents, orvane.field_index, orvane.pair_index;
        RETURN true;
    END
    $fn$;

    UPDATE orvane.schema_version SET version = 14;
END
$migrate$;
-- Version 15: a document's index rows are found from the document's own index columns. Each index row was
-- kept in three B-trees, one of them (by path) only to find the rows of one document again: when it
-- changes, when it goes, and to pair an equality field with an order field. The document's index columns
-- say exactly which rows it has, so those are found in the collection index instead, and one B-tree entry
-- fewer is written per index row (some twenty per patient). The paired index is kept by the documents'
-- own triggers, from the same columns, instead of by a second trigger on every index write.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 15 THEN
        RETURN;
    END IF;

    -- The paired rows of one document's index columns: every key of the equality field with the order
    -- field's value. Plain SQL, so a statement that uses it has it inlined.
    CREATE FUNCTION orvane.pair_keys(p_fields text[], p_modes smallint[], p_keys bytea[], p_eq_field text,
                                     p_ord_field text)
        RETURNS TABLE (eq_mode smallint, eq_key bytea, ord_key bytea)
        LANGUAGE sql IMMUTABLE AS $fn$
        SELECT DISTINCT e.mode, e.key, o.key
          FROM unnest(p_fields, p_modes, p_keys) AS e(field, mode, key),
               unnest(p_fields, p_modes, p_keys) AS o(field, mode, key)
         WHERE e.field = p_eq_field AND e.mode IS NOT NULL AND e.key IS NOT NULL
           AND o.field = p_ord_field AND o.mode = 0 AND o.key IS NOT NULL
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.index_inserted() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM written) THEN
            RETURN NULL;
        END IF;
        INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path)
        SELECT DISTINCT w.project, w.parent, w.grp, u.field, u.mode, u.key, w.path
          FROM written w, unnest(w.index_fields, w.index_modes, w.index_keys) AS u(field, mode, key)
         WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL;
        -- After the index write: a first fill of a pair (ensure_index_pair) holds off index writers, so a
        -- writer either sees the pair here or is seen by the fill.
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT w.project, w.parent, p.eq_field, k.eq_mode, k.eq_key, p.ord_field, k.ord_key, w.path
          FROM written w
          JOIN orvane.index_pairs p ON p.project = w.project
                                   AND p.eq_field = ANY (w.index_fields) AND p.ord_field = ANY (w.index_fields)
          CROSS JOIN LATERAL orvane.pair_keys(w.index_fields, w.index_modes, w.index_keys, p.eq_field, p.ord_field) AS k;
        RETURN NULL;
    END
    $fn$;
    -- Index rows and paired rows are deleted by a look-up of each through an index: the same plan whatever
    -- the planner guesses of the transition tables, which have no statistics, and of a small clinic's
    -- tables, whose statistics may not yet count the rows a busy hour left behind for cleaning (a scan of
    -- them took milliseconds per write).
    CREATE OR REPLACE FUNCTION orvane.index_updated() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET enable_seqscan = off AS $fn$
    DECLARE
        -- The index rows that went or came, by document and field.
        moved_projects text[];
        moved_paths text[];
        moved_fields text[];
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM written) THEN
            RETURN NULL;
        END IF;
        WITH changed AS MATERIALIZED (
            SELECT w.project, w.path, w.parent, w.grp, b.index_fields AS old_fields, b.index_modes AS old_modes,
                   b.index_keys AS old_keys, w.index_fields, w.index_modes, w.index_keys
              FROM written w JOIN before b ON b.project = w.project AND b.path = w.path
             WHERE b.index_fields IS DISTINCT FROM w.index_fields OR b.index_modes IS DISTINCT FROM w.index_modes
                OR b.index_keys IS DISTINCT FROM w.index_keys
        ), old_rows AS (
            SELECT c.project, c.path, u.field, u.mode, u.key
              FROM changed c, unnest(c.old_fields, c.old_modes, c.old_keys) AS u(field, mode, key)
             WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL
        ), new_rows AS (
            SELECT c.project, c.path, u.field, u.mode, u.key
              FROM changed c, unnest(c.index_fields, c.index_modes, c.index_keys) AS u(field, mode, key)
             WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL
        ), gone AS (
            DELETE FROM orvane.field_index f
             WHERE f.ctid = ANY (ARRAY(
                SELECT i.ctid
                  FROM (SELECT * FROM old_rows EXCEPT SELECT * FROM new_rows) g
                  JOIN changed c ON c.project = g.project AND c.path = g.path
                  CROSS JOIN LATERAL (SELECT x.ctid FROM orvane.field_index x
                                       WHERE x.project = g.project AND x.parent = c.parent AND x.field = g.field
                                         AND x.mode = g.mode AND x.key = g.key AND x.path = g.path OFFSET 0) i))
            RETURNING f.project, f.path, f.field
        ), came AS (
            INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path)
            SELECT c.project, c.parent, c.grp, a.field, a.mode, a.key, a.path
              FROM (SELECT * FROM new_rows EXCEPT SELECT * FROM old_rows) a
              JOIN changed c ON c.project = a.project AND c.path = a.path
            RETURNING project, path, field
        )
        SELECT array_agg(m.project), array_agg(m.path), array_agg(m.field)
          INTO moved_projects, moved_paths, moved_fields
          FROM (SELECT * FROM gone UNION SELECT * FROM came) m;
        IF moved_paths IS NULL THEN
            RETURN NULL;
        END IF;
        -- The pairs of a field whose rows moved are written again (after the index write, as on insert).
        WITH touched AS MATERIALIZED (
            SELECT DISTINCT m.project, m.path, p.eq_field, p.ord_field
              FROM unnest(moved_projects, moved_paths, moved_fields) AS m(project, path, field)
              JOIN orvane.index_pairs p ON p.project = m.project AND (m.field = p.eq_field OR m.field = p.ord_field)
        ), gone AS (
            DELETE FROM orvane.pair_index x
             WHERE x.ctid = ANY (ARRAY(
                SELECT i.ctid FROM touched t
                  CROSS JOIN LATERAL (SELECT y.ctid FROM orvane.pair_index y
                                       WHERE y.project = t.project AND y.path = t.path AND y.eq_field = t.eq_field
                                         AND y.ord_field = t.ord_field OFFSET 0) i))
        )
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT w.project, w.parent, t.eq_field, k.eq_mode, k.eq_key, t.ord_field, k.ord_key, w.path
          FROM touched t
          JOIN written w ON w.project = t.project AND w.path = t.path
          CROSS JOIN LATERAL orvane.pair_keys(w.index_fields, w.index_modes, w.index_keys, t.eq_field, t.ord_field) AS k;
        RETURN NULL;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.drop_index_rows() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET enable_seqscan = off AS $fn$
    BEGIN
        DELETE FROM orvane.field_index f
         WHERE f.ctid = ANY (ARRAY(
            SELECT i.ctid
              FROM gone g
              CROSS JOIN LATERAL unnest(g.index_fields, g.index_modes, g.index_keys) AS u(field, mode, key)
              CROSS JOIN LATERAL (SELECT x.ctid FROM orvane.field_index x
                                   WHERE x.project = g.project AND x.parent = g.parent AND x.field = u.field
                                     AND x.mode = u.mode AND x.key = u.key AND x.path = g.path OFFSET 0) i));
        DELETE FROM orvane.pair_index x
         WHERE x.ctid = ANY (ARRAY(
            SELECT i.ctid FROM gone g
              CROSS JOIN LATERAL (SELECT y.ctid FROM orvane.pair_index y
                                   WHERE y.project = g.project AND y.path = g.path OFFSET 0) i));
        RETURN NULL;
    END
    $fn$;
    -- An upsert fires the statement triggers of inserts and of updates alike, one side without rows: the
    -- write checks of that side leave at once (they were a tenth of a one-document write on the server).
    CREATE OR REPLACE FUNCTION orvane.check_writes() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        acct orvane.accounts;
        own boolean;
        own_project text;
        own_role text;
        roles text[];
        allowed text[];
        listed text[];
        others boolean;
        refused record;
        widened boolean := false;
        config bytea;
        fielded text[];
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM written) THEN
            RETURN NULL;
        END IF;
        SELECT * INTO acct FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF acct.uid IS NULL THEN
            RETURN NULL; -- the database's own administrator works behind the rules
        END IF;
        -- The writer's role as it stood before this statement, which may write the writer's own record.
        IF TG_OP = 'UPDATE' THEN
            SELECT true, b.staff_role INTO own, own_role FROM before b
             WHERE b.project = acct.project AND b.path = 'users/' || acct.uid;
        ELSIF TG_OP = 'DELETE' THEN
            SELECT true, w.staff_role INTO own, own_role FROM written w
             WHERE w.project = acct.project AND w.path = 'users/' || acct.uid;
        END IF;
        IF own IS NULL AND NOT (TG_OP = 'INSERT' AND EXISTS (
               SELECT 1 FROM written w WHERE w.project = acct.project AND w.path = 'users/' || acct.uid)) THEN
            SELECT d.staff_role INTO own_role FROM orvane.documents d
             WHERE d.project = acct.project AND d.path = 'users/' || acct.uid;
        END IF;
        IF orvane.role_is_usable(own_role) THEN
            own_project := acct.project;
        ELSE
            own_role := NULL;
        END IF;
        roles := ARRAY[own_role];
        -- A removal goes by the document's rule alone.
        SELECT coalesce(array_agg(DISTINCT f.rule_key), '{}') INTO fielded FROM orvane.access_field_rules f
         WHERE TG_ARGV[0] <> 'remove';
        LOOP
            SELECT coalesce(array_agg(r.rule_key) FILTER (
                       WHERE roles && CASE TG_ARGV[0] WHEN 'create' THEN r.creators WHEN 'change' THEN r.changers
                                                      ELSE r.removers END), '{}'),
                   coalesce(array_agg(r.rule_key), '{}')
              INTO allowed, listed FROM orvane.access_rules r;
            others := '*' = ANY (allowed);
            -- Rows whose key has field rules are judged field by field (a removal by the document's rule).
            SELECT w.project, w.path INTO refused FROM written w
             WHERE w.project IS DISTINCT FROM own_project
                OR (NOT orvane.rule_key(w.path) = ANY (fielded)
                    AND NOT CASE WHEN orvane.rule_key(w.path) = ANY (listed)
                                 THEN orvane.rule_key(w.path) = ANY (allowed) ELSE others END)
             LIMIT 1;
            IF refused.path IS NULL AND cardinality(fielded) > 0 THEN
                IF TG_OP = 'UPDATE' THEN
                    SELECT w.project, w.path INTO refused FROM written w
                      JOIN before b ON b.project = w.project AND b.path = w.path
                     WHERE orvane.rule_key(w.path) = ANY (fielded)
                       AND NOT orvane.fields_allowed(orvane.rule_key(w.path), b.data, w.data, roles,
                               CASE WHEN orvane.rule_key(w.path) = ANY (listed)
                                    THEN orvane.rule_key(w.path) = ANY (allowed) ELSE others END)
                     LIMIT 1;
                ELSE
                    SELECT w.project, w.path INTO refused FROM written w
                     WHERE orvane.rule_key(w.path) = ANY (fielded)
                       AND NOT orvane.fields_allowed(orvane.rule_key(w.path), NULL, w.data, roles,
                               CASE WHEN orvane.rule_key(w.path) = ANY (listed)
                                    THEN orvane.rule_key(w.path) = ANY (allowed) ELSE others END)
                     LIMIT 1;
                END IF;
            END IF;
            EXIT WHEN refused.path IS NULL;
            -- Reception with full access counts as an administrator; the switch is read only when needed.
            EXIT WHEN widened OR own_role IS DISTINCT FROM 'receptionist';
            widened := true;
            -- As the switch stood before this statement: a configuration this statement creates had
            -- none, and one it changes is read as it was.
            IF TG_OP = 'UPDATE' THEN
                SELECT b.data INTO config FROM before b
                 WHERE b.project = own_project AND b.path = 'clinic_settings/config';
            END IF;
            IF config IS NULL AND NOT (TG_OP = 'INSERT' AND EXISTS (
                   SELECT 1 FROM written w WHERE w.project = own_project AND w.path = 'clinic_settings/config')) THEN
                SELECT d.data INTO config FROM orvane.documents d
                 WHERE d.project = own_project AND d.path = 'clinic_settings/config';
            END IF;
            EXIT WHEN orvane.document_field(config, 'receptionFullAccess') IS DISTINCT FROM '\x02'::bytea;
            roles := roles || 'full_access'::text;
        END LOOP;
        IF refused.path IS NULL THEN
            RETURN NULL;
        END IF;
        -- Without a role only the first administrator's own record gets through: the reserved rows' own
        -- check has let each of them through already.
        IF own_project IS NULL AND TG_ARGV[0] <> 'remove'
           AND NOT EXISTS (SELECT 1 FROM written w WHERE w.path !~ '^users/[^/]+$') THEN
            RETURN NULL;
        END IF;
        RAISE EXCEPTION 'this account may not % %', TG_ARGV[0], refused.path USING ERRCODE = '42501';
    END
    $fn$;
    DROP TRIGGER field_index_pairs_insert ON orvane.field_index;
    DROP TRIGGER field_index_pairs_delete ON orvane.field_index;
    DROP FUNCTION orvane.sync_index_pairs();

    -- A first fill reads the documents' own index columns.
    CREATE OR REPLACE FUNCTION orvane.ensure_index_pair(p_eq_field text, p_ord_field text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text := orvane.staff_project();
    BEGIN
        IF own IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM orvane.index_pairs WHERE project = own AND eq_field = p_eq_field
                                                       AND ord_field = p_ord_field) THEN
            RETURN;
        END IF;
        LOCK TABLE orvane.field_index IN SHARE ROW EXCLUSIVE MODE;
        INSERT INTO orvane.index_pairs (project, eq_field, ord_field) VALUES (own, p_eq_field, p_ord_field)
            ON CONFLICT DO NOTHING;
        IF NOT FOUND THEN
            RETURN;
        END IF;
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT d.project, d.parent, p_eq_field, k.eq_mode, k.eq_key, p_ord_field, k.ord_key, d.path
          FROM orvane.documents d
          CROSS JOIN LATERAL orvane.pair_keys(d.index_fields, d.index_modes, d.index_keys, p_eq_field, p_ord_field) AS k
         WHERE d.project = own AND p_eq_field = ANY (d.index_fields) AND p_ord_field = ANY (d.index_fields);
        -- Filled all at once: plans made before the statistics know of it would not walk it.
        ANALYZE orvane.pair_index;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.pair_keys(text[], smallint[], bytea[], text, text) FROM PUBLIC;

    DROP INDEX orvane.field_index_by_path_field;

    UPDATE orvane.schema_version SET version = 15;
END
$migrate$;
-- Version 16: nothing a role may not read changes what it is answered. A read is refused or allowed from
-- who asks and what the read names (documents by path, a collection, a collection group), before any row
-- is looked at; the row rules themselves only leave out what the caller may not read, and nothing they
-- call can fail, so no comparison a caller writes can be told apart by an error. The limited sign-in
-- role reaches no table at all: whether set-up is open it learns through the one document it may read.
-- Notices name what changed and never carry it (anyone who hears a channel can send on it). Staff other
-- than the administrator create patients' portal logins only, for their clinic's patients.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 16 THEN
        RETURN;
    END IF;

    -- The rules' helpers answer nobody instead of failing.
    CREATE OR REPLACE FUNCTION orvane.read_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        IF c.reads_all THEN
            RETURN c.project;
        END IF;
        RETURN NULL;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.read_keys() RETURNS text[]
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS NULL THEN
            RETURN '{}';
        END IF;
        RETURN ARRAY(SELECT c.project || chr(31) || rule_key FROM orvane.access_rules
                      WHERE c.role = ANY (readers) AND rule_key <> '*');
    END
    $fn$;
    -- The first administrator's own record while set-up is open: written before its writer has a role.
    CREATE FUNCTION orvane.first_admin_record(p_project text, p_path text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        RETURN EXISTS (SELECT 1 FROM orvane.accounts a
                        WHERE a.role_name = orvane.session_account_role() AND a.project = p_project
                          AND p_path = 'users/' || a.uid)
           AND NOT EXISTS (SELECT 1 FROM orvane.documents d
                            WHERE d.project = p_project AND d.path = 'clinic_settings/admin_bootstrap');
    END
    $fn$;

    -- Whether the caller may read the documents of the given rule keys of a project (a NULL key: one no
    -- limited role reads). Refuses aloud from these alone. Whoever reads every collection reads any key.
    CREATE FUNCTION orvane.refuse_unreadable(p_project text, p_keys text[], p_named text) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        -- The clinic directory reads staff records, as its row rule lets it, and nothing else.
        IF pg_has_role(session_user, 'orvane_directory', 'MEMBER')
           AND NOT EXISTS (SELECT 1 FROM unnest(p_keys) AS k(key) WHERE k.key IS DISTINCT FROM 'users') THEN
            RETURN true;
        END IF;
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS DISTINCT FROM p_project THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF c.reads_all OR NOT EXISTS (
               SELECT 1 FROM unnest(p_keys) AS k(key)
                WHERE k.key IS NULL OR NOT EXISTS (SELECT 1 FROM orvane.access_rules r
                                                    WHERE r.rule_key = k.key AND r.rule_key <> '*'
                                                      AND c.role = ANY (r.readers))) THEN
            RETURN true;
        END IF;
        RAISE EXCEPTION 'this account may not read %', p_named USING ERRCODE = '42501';
    END
    $fn$;

    -- A query's scope: one collection (its path) or a collection group (its id). The documents of the
    -- clinic's settings each have a rule of their own: a caller limited to some keys queries none of them.
    CREATE FUNCTION orvane.reads_scope(p_project text, p_scope text, p_group boolean) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        id text := CASE WHEN p_group THEN p_scope ELSE substring(p_scope FROM '[^/]+$') END;
    BEGIN
        RETURN orvane.refuse_unreadable(
            p_project, ARRAY[CASE WHEN id = 'clinic_settings' AND (p_group OR p_scope = id) THEN NULL ELSE id END],
            p_scope);
    END
    $fn$;

    -- Whether the caller may read (and so write) the documents at these paths; refuses aloud from the paths
    -- alone. Besides what the rules give, anyone may read the set-up marker (whether first set-up is open)
    -- and an account its own staff record, before it has a role.
    CREATE FUNCTION orvane.reads_paths(p_project text, p_paths text[]) RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
        own text;
        checked text[];
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        IF c.project = p_project AND c.reads_all THEN
            RETURN true;
        END IF;
        SELECT 'users/' || a.uid INTO own FROM orvane.accounts a
         WHERE a.role_name = orvane.session_account_role() AND a.project = p_project;
        checked := ARRAY(SELECT x.p FROM unnest(p_paths) AS x(p)
                          WHERE x.p <> 'clinic_settings/admin_bootstrap' AND x.p IS DISTINCT FROM own);
        IF cardinality(checked) = 0 THEN
            RETURN true;
        END IF;
        RETURN orvane.refuse_unreadable(p_project, ARRAY(SELECT DISTINCT orvane.rule_key(x.p) FROM unnest(checked) AS x(p)),
                                        (SELECT min(x.p) FROM unnest(checked) AS x(p)));
    END
    $fn$;

    -- Documents by path, as reads_paths allows.
    CREATE FUNCTION orvane.read_documents(p_project text, p_paths text[])
        RETURNS TABLE (path text, data bytea, create_time bigint, update_time bigint, version bigint)
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    #variable_conflict use_column
    DECLARE
        c record;
    BEGIN
        -- Whoever reads everything of the clinic is let through here, without a second look-up.
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS DISTINCT FROM p_project OR NOT c.reads_all THEN
            PERFORM orvane.reads_paths(p_project, p_paths);
        END IF;
        RETURN QUERY SELECT d.path, d.data, d.create_time, d.update_time, d.version FROM orvane.documents d
                      WHERE d.project = p_project AND d.path = ANY (p_paths) ORDER BY d.path;
    END
    $fn$;

    -- The rows of the rules: silent, for reading, changing and removing alike.
    DROP POLICY documents_read ON orvane.documents;
    DROP POLICY documents_update ON orvane.documents;
    DROP POLICY documents_delete ON orvane.documents;
    DROP POLICY documents_insert ON orvane.documents;
    DROP POLICY field_index_read ON orvane.field_index;
    DROP POLICY pair_index_read ON orvane.pair_index;
    CREATE POLICY documents_read ON orvane.documents FOR SELECT TO orvane_staff
        USING ((project || '') = (SELECT orvane.read_project())
               OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[]));
    CREATE POLICY documents_update ON orvane.documents FOR UPDATE TO orvane_staff
        USING ((project || '') = (SELECT orvane.read_project())
               OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[]))
        WITH CHECK ((project || '') = (SELECT orvane.read_project())
                    OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[]));
    CREATE POLICY documents_delete ON orvane.documents FOR DELETE TO orvane_staff
        USING ((project || '') = (SELECT orvane.read_project())
               OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[]));
    -- A new row only where its writer reads: a row it may not read is refused before the server looks
    -- whether one is stored there.
    CREATE POLICY documents_insert ON orvane.documents FOR INSERT TO orvane_staff
        WITH CHECK ((project || '') = (SELECT orvane.read_project())
                    OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[])
                    OR orvane.first_admin_record(project, path));
    CREATE POLICY field_index_read ON orvane.field_index FOR SELECT TO orvane_staff
        USING ((project || '') = (SELECT orvane.read_project())
               OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[]));
    CREATE POLICY pair_index_read ON orvane.pair_index FOR SELECT TO orvane_staff
        USING ((project || '') = (SELECT orvane.read_project())
               OR (project || chr(31) || orvane.rule_key(path)) = ANY ((SELECT orvane.read_keys())::text[]));
    DROP FUNCTION orvane.refuse_read(text, text);

    REVOKE SELECT ON orvane.documents FROM orvane_guest;
    REVOKE ALL ON FUNCTION orvane.access_project(), orvane.may_write(text, text), orvane.read_project(),
        orvane.read_keys() FROM orvane_guest;
    REVOKE ALL ON FUNCTION orvane.first_admin_record(text, text), orvane.refuse_unreadable(text, text[], text),
        orvane.reads_scope(text, text, boolean), orvane.reads_paths(text, text[]), orvane.read_documents(text, text[])
        FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.first_admin_record(text, text), orvane.reads_scope(text, text, boolean),
        orvane.reads_paths(text, text[]) TO orvane_staff, orvane_directory;
    GRANT EXECUTE ON FUNCTION orvane.read_documents(text, text[]) TO orvane_staff, orvane_guest, orvane_directory;

    -- A notice names what changed and never carries it. Anyone who hears a channel can send on it (a
    -- staff member learns its name once listening), and nothing a listener could check would prove that
    -- the server wrote a document into a notice: listeners read what a notice names.
    CREATE OR REPLACE FUNCTION orvane.notify_changes() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        p text;
        a record;
        readable text[];
        written integer;
        path_bytes bigint;
        ch text;
        n bigint;
        body text;
    BEGIN
        FOR p IN SELECT DISTINCT project FROM changed LOOP
            PERFORM orvane.change_channel(p, '*');
            FOR a IN SELECT c.audience FROM orvane.change_channels c WHERE c.project = p ORDER BY c.audience LOOP
                readable := CASE WHEN a.audience = '*' THEN NULL
                                 ELSE ARRAY(SELECT rule_key FROM orvane.access_rules
                                             WHERE a.audience = ANY (readers) AND rule_key <> '*') END;
                SELECT count(*), coalesce(sum(octet_length(path) + 1), 0) INTO written, path_bytes
                  FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                CONTINUE WHEN written = 0;
                UPDATE orvane.change_channels SET last_change = last_change + 1
                 WHERE project = p AND audience = a.audience
                 RETURNING channel, last_change INTO ch, n;
                IF path_bytes <= 7900 THEN
                    SELECT 'd' || chr(30) || string_agg(path, chr(31)) INTO body
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                ELSE
                    SELECT 'c' || chr(30) || string_agg(DISTINCT parent, chr(31)) INTO body
                      FROM changed WHERE project = p AND (readable IS NULL OR orvane.rule_key(path) = ANY (readable));
                    IF octet_length(body) > 7900 THEN
                        body := '*';
                    END IF;
                END IF;
                PERFORM pg_notify(ch, n::text || chr(30) || body);
            END LOOP;
        END LOOP;
        RETURN NULL;
    END
    $fn$;

    -- The mail domain of the clinic's patient portal: a patient's portal login is the national form of the
    -- patient's phone at it. The set-up script sets it; the default is the program's own.
    ALTER TABLE orvane.projects ADD COLUMN portal_mail_domain text NOT NULL DEFAULT 'portal.orvane.local';

    -- Staff other than the administrator create patients' portal logins only: an address of the clinic's
    -- portal mail domain whose name is the national form of the phone of a patient of their clinic (as the
    -- patient's document keeps it: "phoneBare", or "phone" itself). Such an address makes a portal login
    -- whoever asks; every other address is the administrator's, and makes a staff account. An address a
    -- portal login holds is refused with its own code (OV003), so that whoever asked is told what holds it.
    CREATE OR REPLACE FUNCTION orvane.create_account(p_project text, p_email text, p_email_key text, p_verifier text)
        RETURNS text LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        new_uid text := replace(gen_random_uuid()::text, '-', '');
        new_role text := orvane.account_role_name(p_project, p_email_key);
        domain text;
        phone text := substring(p_email_key FROM '^([0-9]+)@[^@]+$');
        as_portal boolean;
        held boolean;
    BEGIN
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        SELECT portal_mail_domain INTO domain FROM orvane.projects WHERE project = p_project;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'this database serves no such clinic' USING ERRCODE = '42501';
        END IF;
        as_portal := phone IS NOT NULL AND lower(substring(p_email_key FROM '@(.*)$')) = lower(domain)
                     AND EXISTS (SELECT 1 FROM orvane.field_index f
                                  WHERE f.project = p_project AND f.parent = 'patients'
                                    AND f.field IN ('phoneBare', 'phone') AND f.mode = 0
                                    AND f.key IN ('\x50'::bytea || convert_to(phone, 'UTF8'),
                                                  '\x5030'::bytea || convert_to(phone, 'UTF8')));
        IF EXISTS (SELECT 1 FROM orvane.documents WHERE project = p_project AND path = 'clinic_settings/admin_bootstrap')
           AND (orvane.staff_project() IS DISTINCT FROM p_project OR NOT orvane.staff_is_admin(p_project)) THEN
            IF orvane.staff_project() IS DISTINCT FROM p_project OR NOT orvane.staff_registers_patients(p_project) THEN
                RAISE EXCEPTION 'accounts are created by the clinic''s administrator' USING ERRCODE = '42501';
            END IF;
            IF NOT as_portal THEN
                RAISE EXCEPTION 'only a patient''s portal login at the clinic''s portal mail domain may be created here'
                    USING ERRCODE = '42501';
            END IF;
        END IF;
        PERFORM pg_advisory_xact_lock(hashtext(new_role));
        SELECT portal INTO held FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key;
        IF held THEN
            RAISE EXCEPTION 'a patient''s portal login holds this e-mail' USING ERRCODE = 'OV003';
        ELSIF held IS NOT NULL THEN
            RAISE EXCEPTION 'email-already-in-use' USING ERRCODE = 'OV001';
        END IF;
        -- A role left behind by a deleted account (a role cannot be dropped from its own session).
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = new_role) THEN
            EXECUTE format('DROP ROLE %I', new_role);
        END IF;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.accounts (uid, project, email, email_key, role_name, portal)
            VALUES (new_uid, p_project, p_email, p_email_key, new_role, as_portal);
        RETURN new_uid;
    END
    $fn$;

    UPDATE orvane.schema_version SET version = 16;
END
$migrate$;
-- Version 17: a kept write is applied once for as long as a computer may hold it. The ids of applied writes
-- are forgotten after 30 days, and the time up to which they were is remembered: a write sent again whose
-- first sending may be older than that (a computer switched off for a month between the server applying
-- its writes and clearing them from its queue) is refused with OV010, never applied a second time. A
-- client says from when its write may have been sent: a server time it read before it first sent it.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 17 THEN
        RETURN;
    END IF;
    CREATE TABLE IF NOT EXISTS orvane.applied_writes_forgotten (
        only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
        before   timestamptz NOT NULL
    );
    -- Earlier versions forgot ids up to 30 days before their last clean-up, which was before now.
    INSERT INTO orvane.applied_writes_forgotten (before) VALUES (now() - interval '30 days') ON CONFLICT DO NOTHING;
    REVOKE ALL ON orvane.applied_writes_forgotten FROM PUBLIC;

    -- As in version 9, and a write first sent (p_sent_after, microseconds of the server's time) before the
    -- ids were forgotten is refused unless its id is still known (then it was applied: OV009).
    CREATE OR REPLACE FUNCTION orvane.apply_once(p_project text, p_write_id text, p_sent_after bigint) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        cut timestamptz;
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM orvane.accounts
                        WHERE role_name = orvane.session_account_role() AND project = p_project) THEN
            RAISE EXCEPTION 'this account may not write the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF p_write_id IS NULL OR length(p_write_id) NOT BETWEEN 16 AND 80 THEN
            RAISE EXCEPTION 'a write id is required' USING ERRCODE = '22023';
        END IF;
        INSERT INTO orvane.applied_writes (project, write_id) VALUES (p_project, p_write_id) ON CONFLICT DO NOTHING;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'write % was applied before', p_write_id USING ERRCODE = 'OV009';
        END IF;
        IF p_sent_after IS NOT NULL
           AND to_timestamp(p_sent_after / 1000000.0) < (SELECT before FROM orvane.applied_writes_forgotten) THEN
            RAISE EXCEPTION 'write % was kept longer than the server remembers applied writes', p_write_id
                USING ERRCODE = 'OV010';
        END IF;
        IF random() < 0.001 THEN
            cut := now() - interval '30 days';
            UPDATE orvane.applied_writes_forgotten SET before = greatest(before, cut);
            DELETE FROM orvane.applied_writes WHERE applied_at < cut;
        END IF;
    END
    $fn$;
    -- Programs of earlier versions say nothing of when they sent: checked by id alone, as before.
    CREATE OR REPLACE FUNCTION orvane.apply_once(p_project text, p_write_id text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.apply_once(p_project, p_write_id, NULL::bigint);
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.apply_once(text, text, bigint), orvane.apply_once(text, text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.apply_once(text, text, bigint), orvane.apply_once(text, text) TO orvane_staff;

    UPDATE orvane.schema_version SET version = 17;
END
$migrate$;
-- Version 18: the tables themselves are only for those who read all of a clinic. Plans are made from the
-- tables' statistics, which hold values of every row, and whoever may name a table in a statement sees
-- them in its plans (estimates follow what is stored, whatever the row rules leave out). Table rights
-- come with orvane_reader, which an account holds while its staff record names a role that reads every
-- collection (and its sign-in tokens with it); it goes with the record, the role or the account. Everyone
-- else (a lab, an account with no role or whose access was removed, the first administrator before the
-- record) reads and writes through functions that look at the scope or the paths first.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 18 THEN
        RETURN;
    END IF;

    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'orvane_reader') THEN
        CREATE ROLE orvane_reader NOLOGIN;
    END IF;
    -- Its members are staff, so the row rules hold for them.
    GRANT orvane_staff TO orvane_reader;
    GRANT SELECT, DELETE ON orvane.documents TO orvane_reader;
    GRANT INSERT (project, path, data, create_time, update_time, version, index_fields, index_modes, index_keys)
        ON orvane.documents TO orvane_reader;
    GRANT UPDATE (data, update_time, version, index_fields, index_modes, index_keys) ON orvane.documents TO orvane_reader;
    GRANT SELECT ON orvane.field_index, orvane.pair_index TO orvane_reader;
    REVOKE ALL ON orvane.documents, orvane.field_index, orvane.pair_index FROM orvane_staff;

    -- Whether a role holds orvane_reader, and making it so.
    CREATE FUNCTION orvane.set_reading(p_role text, p_reads boolean) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        holds boolean := EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m
                                   JOIN pg_catalog.pg_roles g ON g.oid = m.roleid
                                   JOIN pg_catalog.pg_roles r ON r.oid = m.member
                                  WHERE g.rolname = 'orvane_reader' AND r.rolname = p_role);
    BEGIN
        IF p_reads AND NOT holds AND EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = p_role) THEN
            EXECUTE format('GRANT orvane_reader TO %I', p_role);
        ELSIF holds AND NOT p_reads THEN
            EXECUTE format('REVOKE orvane_reader FROM %I', p_role);
        END IF;
    END
    $fn$;
    -- An account reads every collection while its staff record (in its own clinic) names a role that does,
    -- as caller() decides for a session.
    CREATE FUNCTION orvane.keep_reading(p_uid text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        acct orvane.accounts;
        reads boolean;
        r text;
    BEGIN
        SELECT * INTO acct FROM orvane.accounts WHERE uid = p_uid;
        IF NOT FOUND THEN
            RETURN;
        END IF;
        SELECT orvane.role_is_usable(d.staff_role)
               AND NOT EXISTS (SELECT 1 FROM orvane.access_rules x WHERE NOT (d.staff_role = ANY (x.readers)))
          INTO reads FROM orvane.documents d WHERE d.project = acct.project AND d.path = 'users/' || acct.uid;
        FOR r IN SELECT acct.role_name UNION ALL SELECT s.role_name FROM orvane.sign_in_roles s WHERE s.uid = acct.uid LOOP
            PERFORM orvane.set_reading(r, coalesce(reads, false));
        END LOOP;
    END
    $fn$;
    CREATE FUNCTION orvane.staff_record_reading() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        doc orvane.documents := CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
    BEGIN
        PERFORM orvane.keep_reading(a.uid) FROM orvane.accounts a
          WHERE a.project = doc.project AND doc.path = 'users/' || a.uid;
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER documents_staff_reading_written AFTER INSERT ON orvane.documents
        FOR EACH ROW WHEN (NEW.path ~ '^users/[^/]+$') EXECUTE FUNCTION orvane.staff_record_reading();
    CREATE TRIGGER documents_staff_reading_changed AFTER UPDATE ON orvane.documents
        FOR EACH ROW WHEN (NEW.path ~ '^users/[^/]+$' AND NEW.staff_role IS DISTINCT FROM OLD.staff_role)
        EXECUTE FUNCTION orvane.staff_record_reading();
    CREATE TRIGGER documents_staff_reading_removed AFTER DELETE ON orvane.documents
        FOR EACH ROW WHEN (OLD.path ~ '^users/[^/]+$') EXECUTE FUNCTION orvane.staff_record_reading();
    CREATE FUNCTION orvane.sign_in_role_reading() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF TG_OP = 'INSERT' THEN
            PERFORM orvane.keep_reading(NEW.uid);
        ELSE
            PERFORM orvane.set_reading(OLD.role_name, false);
        END IF;
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER sign_in_roles_reading AFTER INSERT OR DELETE ON orvane.sign_in_roles
        FOR EACH ROW EXECUTE FUNCTION orvane.sign_in_role_reading();
    CREATE TRIGGER accounts_reading_ends AFTER DELETE ON orvane.accounts
        FOR EACH ROW EXECUTE FUNCTION orvane.sign_in_role_reading();
    REVOKE ALL ON FUNCTION orvane.set_reading(text, boolean), orvane.keep_reading(text),
        orvane.staff_record_reading(), orvane.sign_in_role_reading() FROM PUBLIC;
    PERFORM orvane.keep_reading(uid) FROM orvane.accounts;

    -- A query's documents for those without the tables: the scope is checked first (refused aloud as a
    -- query is), then its rows in path order from after (exclusive), at most p_limit of them.
    CREATE FUNCTION orvane.query_documents(p_project text, p_scope text, p_group boolean, p_after text,
                                           p_descending boolean, p_limit integer)
        RETURNS TABLE (path text, data bytea, create_time bigint, update_time bigint, version bigint)
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    #variable_conflict use_column
    DECLARE
        whole text := orvane.read_project();
        keys text[] := orvane.read_keys();
    BEGIN
        PERFORM orvane.reads_scope(p_project, p_scope, p_group);
        IF p_descending THEN
            RETURN QUERY SELECT d.path, d.data, d.create_time, d.update_time, d.version FROM orvane.documents d
                          WHERE d.project = p_project
                            AND (d.parent = p_scope OR (p_group AND d.grp = p_scope AND d.parent <> d.grp))
                            AND (p_after IS NULL OR d.path < p_after)
                            AND (d.project = whole OR d.project || chr(31) || orvane.rule_key(d.path) = ANY (keys))
                          ORDER BY d.path DESC LIMIT p_limit;
        ELSE
            RETURN QUERY SELECT d.path, d.data, d.create_time, d.update_time, d.version FROM orvane.documents d
                          WHERE d.project = p_project
                            AND (d.parent = p_scope OR (p_group AND d.grp = p_scope AND d.parent <> d.grp))
                            AND (p_after IS NULL OR d.path > p_after)
                            AND (d.project = whole OR d.project || chr(31) || orvane.rule_key(d.path) = ANY (keys))
                          ORDER BY d.path LIMIT p_limit;
        END IF;
    END
    $fn$;

    -- A commit's documents, locked in path order, for those without the tables (refused from the paths).
    CREATE FUNCTION orvane.lock_documents(p_project text, p_paths text[])
        RETURNS TABLE (path text, version bigint, data bytea, create_time bigint)
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    #variable_conflict use_column
    BEGIN
        PERFORM orvane.reads_paths(p_project, p_paths);
        RETURN QUERY SELECT d.path, d.version, d.data, d.create_time FROM orvane.documents d
                      WHERE d.project = p_project AND d.path = ANY (p_paths) ORDER BY d.path FOR UPDATE;
    END
    $fn$;

    -- A commit's writes for those without the tables, after lock_documents: removals, then documents
    -- (p_new: not stored before), each with its index rows p_firsts..p_lasts (1-based) of the index
    -- arrays. Refused from the paths; the write rules check each statement as they check the tables'.
    CREATE FUNCTION orvane.write_documents(p_project text, p_time bigint, p_number bigint, p_deleted text[],
                                           p_paths text[], p_data bytea[], p_new boolean[], p_firsts integer[],
                                           p_lasts integer[], p_fields text[], p_modes smallint[], p_keys bytea[])
        RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.reads_paths(p_project, coalesce(p_deleted, '{}') || coalesce(p_paths, '{}'));
        IF cardinality(p_deleted) > 0 THEN
            DELETE FROM orvane.documents WHERE project = p_project AND path = ANY (p_deleted);
        END IF;
        IF false = ANY (p_new) THEN
            UPDATE orvane.documents d SET data = u.data, update_time = p_time, version = p_number,
                   index_fields = p_fields[u.first:u.last], index_modes = p_modes[u.first:u.last],
                   index_keys = p_keys[u.first:u.last]
              FROM unnest(p_paths, p_data, p_new, p_firsts, p_lasts) AS u(path, data, fresh, first, last)
             WHERE NOT u.fresh AND d.project = p_project AND d.path = u.path;
        END IF;
        IF true = ANY (p_new) THEN
            INSERT INTO orvane.documents (project, path, data, create_time, update_time, version, index_fields,
                                          index_modes, index_keys)
            SELECT p_project, u.path, u.data, p_time, p_time, p_number, p_fields[u.first:u.last],
                   p_modes[u.first:u.last], p_keys[u.first:u.last]
              FROM unnest(p_paths, p_data, p_new, p_firsts, p_lasts) AS u(path, data, fresh, first, last)
             WHERE u.fresh;
        END IF;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.query_documents(text, text, boolean, text, boolean, integer),
        orvane.lock_documents(text, text[]),
        orvane.write_documents(text, bigint, bigint, text[], text[], bytea[], boolean[], integer[], integer[], text[],
                               smallint[], bytea[]) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.query_documents(text, text, boolean, text, boolean, integer),
        orvane.lock_documents(text, text[]),
        orvane.write_documents(text, bigint, bigint, text[], text[], bytea[], boolean[], integer[], integer[], text[],
                               smallint[], bytea[]) TO orvane_staff;

    UPDATE orvane.schema_version SET version = 18;
END
$migrate$;
-- Version 19: no account can hold up the server, and the limited sign-in role learns nothing of a clinic.
-- - Every client role (the limited role, the directory's, each account's and each sign-in token's) has
--   statement, lock and idle-in-transaction time-outs set on the role itself; statements that reach a
--   clinic's documents refuse a session that lowered or lifted them. The values are the set-up script's.
-- - Client roles hold no table right that can take a lock stronger than reading: removals go through
--   orvane.delete_documents as other writes go through the functions. A lock on a row is taken only by
--   whoever may change or remove it; paired indexes are made only for those who read them, never wait, and
--   hold off only their own clinic's index writers.
-- - The limited role may open a quarter of the server's connections, and a password-reset request is
--   bounded in size and rate and cleaned after a week.
-- - A staff record removed, or naming no role, takes the account's sign-in away (its tokens with it).
-- - The statistics views of this database are the owner's: they tell which tables grow and who is connected.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 19 THEN
        RETURN;
    END IF;

    CREATE TABLE orvane.client_limits (
        only_row          boolean PRIMARY KEY DEFAULT true CHECK (only_row),
        statement_ms      integer NOT NULL DEFAULT 60000 CHECK (statement_ms > 0),
        lock_ms           integer NOT NULL DEFAULT 10000 CHECK (lock_ms > 0),
        idle_ms           integer NOT NULL DEFAULT 30000 CHECK (idle_ms > 0),
        -- NULL: a quarter of max_connections, at least 5.
        guest_connections integer CHECK (guest_connections > 0)
    );
    INSERT INTO orvane.client_limits DEFAULT VALUES;
    REVOKE ALL ON orvane.client_limits FROM PUBLIC;

    CREATE FUNCTION orvane.limit_client_role(p_role text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        l orvane.client_limits;
    BEGIN
        SELECT * INTO l FROM orvane.client_limits;
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = p_role AND NOT rolsuper) THEN
            RETURN;
        END IF;
        EXECUTE format('ALTER ROLE %I SET statement_timeout = %s', p_role, l.statement_ms);
        EXECUTE format('ALTER ROLE %I SET lock_timeout = %s', p_role, l.lock_ms);
        EXECUTE format('ALTER ROLE %I SET idle_in_transaction_session_timeout = %s', p_role, l.idle_ms);
    END
    $fn$;

    -- Every client role as the limits say now; the set-up script runs it after changing them.
    CREATE FUNCTION orvane.apply_client_limits() RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        r text;
        guests integer;
    BEGIN
        FOR r IN SELECT 'orvane_guest' UNION ALL SELECT 'orvane_directory'
                 UNION ALL SELECT role_name FROM orvane.accounts UNION ALL SELECT role_name FROM orvane.sign_in_roles LOOP
            PERFORM orvane.limit_client_role(r);
        END LOOP;
        SELECT coalesce(guest_connections, greatest(5, current_setting('max_connections')::integer / 4))
          INTO guests FROM orvane.client_limits;
        EXECUTE format('ALTER ROLE orvane_guest CONNECTION LIMIT %s', guests);
    END
    $fn$;

    CREATE FUNCTION orvane.limit_new_role() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.limit_client_role(NEW.role_name);
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER accounts_limited AFTER INSERT ON orvane.accounts
        FOR EACH ROW EXECUTE FUNCTION orvane.limit_new_role();
    CREATE TRIGGER sign_in_roles_limited AFTER INSERT ON orvane.sign_in_roles
        FOR EACH ROW EXECUTE FUNCTION orvane.limit_new_role();

    -- A time-out setting in milliseconds (0: none).
    CREATE FUNCTION orvane.setting_ms(p_name text) RETURNS bigint
        LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT (extract(epoch FROM current_setting(p_name)::interval) * 1000)::bigint
    $fn$;

    -- Refuses a client session whose time-outs are lifted or longer than its role's (a session may set
    -- its own); the database's owner has none. A session from before the limits were lowered keeps the
    -- defaults' until it signs in again.
    CREATE FUNCTION orvane.require_client_limits() RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        l orvane.client_limits;
    BEGIN
        SELECT * INTO l FROM orvane.client_limits;
        IF orvane.setting_ms('statement_timeout') BETWEEN 1 AND greatest(l.statement_ms, 60000)
           AND orvane.setting_ms('lock_timeout') BETWEEN 1 AND greatest(l.lock_ms, 10000)
           AND orvane.setting_ms('idle_in_transaction_session_timeout') BETWEEN 1 AND greatest(l.idle_ms, 30000) THEN
            RETURN true;
        END IF;
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_database d WHERE d.datname = current_database()
                      AND pg_catalog.pg_has_role(session_user, d.datdba, 'MEMBER')) THEN
            RETURN true;
        END IF;
        RAISE EXCEPTION 'this session''s time-outs are longer than its account''s' USING ERRCODE = '42501';
    END
    $fn$;

    -- Whoever reads the whole clinic reads the tables: its statements check the session here, once each.
    CREATE OR REPLACE FUNCTION orvane.read_project() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        IF c.reads_all AND orvane.require_client_limits() THEN
            RETURN c.project;
        END IF;
        RETURN NULL;
    END
    $fn$;

    -- Removals for those who hold the tables too (a table's delete right would let them lock it whole).
    CREATE FUNCTION orvane.delete_documents(p_project text, p_paths text[]) RETURNS integer
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        n integer;
    BEGIN
        PERFORM orvane.require_client_limits();
        PERFORM orvane.reads_paths(p_project, p_paths);
        IF cardinality(p_paths) > 0 THEN
            DELETE FROM orvane.documents WHERE project = p_project AND path = ANY (p_paths);
        END IF;
        GET DIAGNOSTICS n = ROW_COUNT;
        RETURN n;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.delete_documents(text, text[]) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.delete_documents(text, text[]) TO orvane_staff;
    REVOKE DELETE, TRUNCATE, REFERENCES, TRIGGER ON orvane.documents, orvane.field_index, orvane.pair_index
        FROM orvane_reader, orvane_staff, orvane_guest, orvane_directory;

    CREATE OR REPLACE FUNCTION orvane.write_documents(p_project text, p_time bigint, p_number bigint, p_deleted text[],
                                                      p_paths text[], p_data bytea[], p_new boolean[],
                                                      p_firsts integer[], p_lasts integer[], p_fields text[],
                                                      p_modes smallint[], p_keys bytea[])
        RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.require_client_limits();
        PERFORM orvane.reads_paths(p_project, coalesce(p_deleted, '{}') || coalesce(p_paths, '{}'));
        IF cardinality(p_deleted) > 0 THEN
            DELETE FROM orvane.documents WHERE project = p_project AND path = ANY (p_deleted);
        END IF;
        IF false = ANY (p_new) THEN
            UPDATE orvane.documents d SET data = u.data, update_time = p_time, version = p_number,
                   index_fields = p_fields[u.first:u.last], index_modes = p_modes[u.first:u.last],
                   index_keys = p_keys[u.first:u.last]
              FROM unnest(p_paths, p_data, p_new, p_firsts, p_lasts) AS u(path, data, fresh, first, last)
             WHERE NOT u.fresh AND d.project = p_project AND d.path = u.path;
        END IF;
        IF true = ANY (p_new) THEN
            INSERT INTO orvane.documents (project, path, data, create_time, update_time, version, index_fields,
                                          index_modes, index_keys)
            SELECT p_project, u.path, u.data, p_time, p_time, p_number, p_fields[u.first:u.last],
                   p_modes[u.first:u.last], p_keys[u.first:u.last]
              FROM unnest(p_paths, p_data, p_new, p_firsts, p_lasts) AS u(path, data, fresh, first, last)
             WHERE u.fresh;
        END IF;
    END
    $fn$;

    -- A commit's documents in path order; locked only where the caller may change or remove them. Nothing
    -- else of a commit is written by it, and a lock on a row it only reads (its own staff record) would
    -- make whoever changes that row wait.
    CREATE OR REPLACE FUNCTION orvane.lock_documents(p_project text, p_paths text[])
        RETURNS TABLE (path text, version bigint, data bytea, create_time bigint)
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    #variable_conflict use_column
    DECLARE
        c record;
        writable text[];
    BEGIN
        PERFORM orvane.require_client_limits();
        PERFORM orvane.reads_paths(p_project, p_paths);
        SELECT * INTO c FROM orvane.caller();
        writable := ARRAY(
            SELECT x.p FROM unnest(p_paths) AS x(p)
             WHERE c.project = p_project
               AND EXISTS (SELECT 1 FROM orvane.access_rules r
                            WHERE r.rule_key = coalesce((SELECT k.rule_key FROM orvane.access_rules k
                                                          WHERE k.rule_key = orvane.rule_key(x.p)), '*')
                              AND c.role = ANY (r.creators || r.changers || r.removers)));
        RETURN QUERY SELECT d.path, d.version, d.data, d.create_time FROM orvane.documents d
                      WHERE d.project = p_project AND d.path = ANY (writable) ORDER BY d.path FOR UPDATE;
        RETURN QUERY SELECT d.path, d.version, d.data, d.create_time FROM orvane.documents d
                      WHERE d.project = p_project AND d.path = ANY (p_paths) AND NOT (d.path = ANY (writable))
                      ORDER BY d.path;
    END
    $fn$;

    -- A first fill of a pair (ensure_index_pair) holds off the index writers of its own clinic only, so that a
    -- writer either sees the pair or is seen by the fill; other clinics' writes never wait for it.
    CREATE OR REPLACE FUNCTION orvane.index_inserted() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM written) THEN
            RETURN NULL;
        END IF;
        -- Whoever writes a clinic's index holds off the first fill of its pairs, and waits for one.
        PERFORM pg_advisory_xact_lock_shared(741852964, hashtext(x.project)) FROM (SELECT DISTINCT project FROM written) x;
        INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path)
        SELECT DISTINCT w.project, w.parent, w.grp, u.field, u.mode, u.key, w.path
          FROM written w, unnest(w.index_fields, w.index_modes, w.index_keys) AS u(field, mode, key)
         WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL;
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT w.project, w.parent, p.eq_field, k.eq_mode, k.eq_key, p.ord_field, k.ord_key, w.path
          FROM written w
          JOIN orvane.index_pairs p ON p.project = w.project
                                   AND p.eq_field = ANY (w.index_fields) AND p.ord_field = ANY (w.index_fields)
          CROSS JOIN LATERAL orvane.pair_keys(w.index_fields, w.index_modes, w.index_keys, p.eq_field, p.ord_field) AS k;
        RETURN NULL;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.index_updated() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET enable_seqscan = off AS $fn$
    DECLARE
        -- The index rows that went or came, by document and field.
        moved_projects text[];
        moved_paths text[];
        moved_fields text[];
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM written) THEN
            RETURN NULL;
        END IF;
        -- Whoever writes a clinic's index holds off the first fill of its pairs, and waits for one.
        PERFORM pg_advisory_xact_lock_shared(741852964, hashtext(x.project)) FROM (SELECT DISTINCT project FROM written) x;
        WITH changed AS MATERIALIZED (
            SELECT w.project, w.path, w.parent, w.grp, b.index_fields AS old_fields, b.index_modes AS old_modes,
                   b.index_keys AS old_keys, w.index_fields, w.index_modes, w.index_keys
              FROM written w JOIN before b ON b.project = w.project AND b.path = w.path
             WHERE b.index_fields IS DISTINCT FROM w.index_fields OR b.index_modes IS DISTINCT FROM w.index_modes
                OR b.index_keys IS DISTINCT FROM w.index_keys
        ), old_rows AS (
            SELECT c.project, c.path, u.field, u.mode, u.key
              FROM changed c, unnest(c.old_fields, c.old_modes, c.old_keys) AS u(field, mode, key)
             WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL
        ), new_rows AS (
            SELECT c.project, c.path, u.field, u.mode, u.key
              FROM changed c, unnest(c.index_fields, c.index_modes, c.index_keys) AS u(field, mode, key)
             WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL
        ), gone AS (
            DELETE FROM orvane.field_index f
             WHERE f.ctid = ANY (ARRAY(
                SELECT i.ctid
                  FROM (SELECT * FROM old_rows EXCEPT SELECT * FROM new_rows) g
                  JOIN changed c ON c.project = g.project AND c.path = g.path
                  CROSS JOIN LATERAL (SELECT x.ctid FROM orvane.field_index x
                                       WHERE x.project = g.project AND x.parent = c.parent AND x.field = g.field
                                         AND x.mode = g.mode AND x.key = g.key AND x.path = g.path OFFSET 0) i))
            RETURNING f.project, f.path, f.field
        ), came AS (
            INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path)
            SELECT c.project, c.parent, c.grp, a.field, a.mode, a.key, a.path
              FROM (SELECT * FROM new_rows EXCEPT SELECT * FROM old_rows) a
              JOIN changed c ON c.project = a.project AND c.path = a.path
            RETURNING project, path, field
        )
        SELECT array_agg(m.project), array_agg(m.path), array_agg(m.field)
          INTO moved_projects, moved_paths, moved_fields
          FROM (SELECT * FROM gone UNION SELECT * FROM came) m;
        IF moved_paths IS NULL THEN
            RETURN NULL;
        END IF;
        -- The pairs of a field whose rows moved are written again (after the index write, as on insert).
        WITH touched AS MATERIALIZED (
            SELECT DISTINCT m.project, m.path, p.eq_field, p.ord_field
              FROM unnest(moved_projects, moved_paths, moved_fields) AS m(project, path, field)
              JOIN orvane.index_pairs p ON p.project = m.project AND (m.field = p.eq_field OR m.field = p.ord_field)
        ), gone AS (
            DELETE FROM orvane.pair_index x
             WHERE x.ctid = ANY (ARRAY(
                SELECT i.ctid FROM touched t
                  CROSS JOIN LATERAL (SELECT y.ctid FROM orvane.pair_index y
                                       WHERE y.project = t.project AND y.path = t.path AND y.eq_field = t.eq_field
                                         AND y.ord_field = t.ord_field OFFSET 0) i))
        )
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT w.project, w.parent, t.eq_field, k.eq_mode, k.eq_key, t.ord_field, k.ord_key, w.path
          FROM touched t
          JOIN written w ON w.project = t.project AND w.path = t.path
          CROSS JOIN LATERAL orvane.pair_keys(w.index_fields, w.index_modes, w.index_keys, t.eq_field, t.ord_field) AS k;
        RETURN NULL;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.drop_index_rows() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET enable_seqscan = off AS $fn$
    BEGIN
        -- Whoever writes a clinic's index holds off the first fill of its pairs, and waits for one.
        PERFORM pg_advisory_xact_lock_shared(741852964, hashtext(x.project)) FROM (SELECT DISTINCT project FROM gone) x;
        DELETE FROM orvane.field_index f
         WHERE f.ctid = ANY (ARRAY(
            SELECT i.ctid
              FROM gone g
              CROSS JOIN LATERAL unnest(g.index_fields, g.index_modes, g.index_keys) AS u(field, mode, key)
              CROSS JOIN LATERAL (SELECT x.ctid FROM orvane.field_index x
                                   WHERE x.project = g.project AND x.parent = g.parent AND x.field = u.field
                                     AND x.mode = u.mode AND x.key = u.key AND x.path = g.path OFFSET 0) i));
        DELETE FROM orvane.pair_index x
         WHERE x.ctid = ANY (ARRAY(
            SELECT i.ctid FROM gone g
              CROSS JOIN LATERAL (SELECT y.ctid FROM orvane.pair_index y
                                   WHERE y.project = g.project AND y.path = g.path OFFSET 0) i));
        RETURN NULL;
    END
    $fn$;
    -- Only for those who read the paired rows, at most 64 per clinic, and never waiting for a writer: made
    -- later when the index is busy (the caller's query goes without it meanwhile).
    CREATE OR REPLACE FUNCTION orvane.ensure_index_pair(p_eq_field text, p_ord_field text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text := orvane.read_project();
    BEGIN
        IF own IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM orvane.index_pairs WHERE project = own AND eq_field = p_eq_field
                                                       AND ord_field = p_ord_field) THEN
            RETURN;
        END IF;
        IF (SELECT count(*) FROM orvane.index_pairs WHERE project = own) >= 64 THEN
            RAISE EXCEPTION 'this clinic has all the paired indexes it may have' USING ERRCODE = '42501';
        END IF;
        IF NOT pg_try_advisory_xact_lock(741852964, hashtext(own)) THEN
            RAISE EXCEPTION 'the clinic''s index is being written; the paired index is made later' USING ERRCODE = '42501';
        END IF;
        INSERT INTO orvane.index_pairs (project, eq_field, ord_field) VALUES (own, p_eq_field, p_ord_field)
            ON CONFLICT DO NOTHING;
        IF NOT FOUND THEN
            RETURN;
        END IF;
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT d.project, d.parent, p_eq_field, k.eq_mode, k.eq_key, p_ord_field, k.ord_key, d.path
          FROM orvane.documents d
          CROSS JOIN LATERAL orvane.pair_keys(d.index_fields, d.index_modes, d.index_keys, p_eq_field, p_ord_field) AS k
         WHERE d.project = own AND p_eq_field = ANY (d.index_fields) AND p_ord_field = ANY (d.index_fields);
        ANALYZE orvane.pair_index;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.ensure_index_pair(text, text) FROM PUBLIC, orvane_staff;
    GRANT EXECUTE ON FUNCTION orvane.ensure_index_pair(text, text) TO orvane_reader;

    -- Password-reset requests: an address of at most 320 bytes, for a project this database serves; at most
    -- 3 an hour per address, 5 in 10 minutes per connection and 1000 an hour per project are kept (more are
    -- dropped without a word, whatever the address); kept for a week.
    ALTER TABLE orvane.password_resets ADD COLUMN IF NOT EXISTS email_key text COLLATE "C";
    UPDATE orvane.password_resets SET email_key = lower(btrim(email)) WHERE email_key IS NULL;
    CREATE INDEX IF NOT EXISTS password_resets_by_address ON orvane.password_resets (project, email_key, requested_at);
    CREATE INDEX IF NOT EXISTS password_resets_by_time ON orvane.password_resets (requested_at);
    CREATE TABLE orvane.password_reset_callers (
        pid      integer NOT NULL,
        started  timestamptz NOT NULL,
        requests integer NOT NULL,
        first_at timestamptz NOT NULL DEFAULT now(),
        PRIMARY KEY (pid, started)
    );
    REVOKE ALL ON orvane.password_reset_callers FROM PUBLIC;
    DROP FUNCTION orvane.request_password_reset(text, text, text);
    CREATE FUNCTION orvane.request_password_reset(p_project text, p_email text, p_email_key text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        session_start timestamptz := (SELECT a.backend_start FROM pg_catalog.pg_stat_get_activity(pg_backend_pid()) a);
        n integer;
    BEGIN
        IF p_email IS NULL OR p_email_key IS NULL OR octet_length(p_email) > 320 OR octet_length(p_email_key) > 320 THEN
            RAISE EXCEPTION 'an e-mail address is at most 320 bytes' USING ERRCODE = '22023';
        END IF;
        IF NOT EXISTS (SELECT 1 FROM orvane.projects WHERE project = p_project) THEN
            RAISE EXCEPTION 'this database serves no such clinic' USING ERRCODE = '42501';
        END IF;
        -- Rows another session is removing are left to it: nobody waits here for anybody.
        DELETE FROM orvane.password_resets WHERE id IN (
            SELECT id FROM orvane.password_resets WHERE requested_at < now() - interval '7 days'
             LIMIT 100 FOR UPDATE SKIP LOCKED);
        DELETE FROM orvane.password_reset_callers c WHERE (c.pid, c.started) IN (
            SELECT o.pid, o.started FROM orvane.password_reset_callers o WHERE o.first_at < now() - interval '10 minutes'
             LIMIT 100 FOR UPDATE SKIP LOCKED);
        INSERT INTO orvane.password_reset_callers AS c (pid, started, requests) VALUES (pg_backend_pid(), session_start, 1)
            ON CONFLICT (pid, started) DO UPDATE SET requests = c.requests + 1
            RETURNING requests INTO n;
        IF n > 5
           OR (SELECT count(*) FROM orvane.password_resets
                WHERE project = p_project AND email_key = p_email_key AND requested_at > now() - interval '1 hour') >= 3
           OR (SELECT count(*) FROM orvane.password_resets
                WHERE project = p_project AND requested_at > now() - interval '1 hour') >= 1000 THEN
            RETURN;
        END IF;
        INSERT INTO orvane.password_resets (project, email, email_key, uid)
            SELECT p_project, p_email, p_email_key,
                   (SELECT uid FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key);
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.request_password_reset(text, text, text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.request_password_reset(text, text, text) TO orvane_guest, orvane_staff;

    -- Whether an account may sign in: not once its staff record is removed, nor while the record names no
    -- role. An account that never had a record (a new account, a patient's portal login) keeps its sign-in.
    CREATE FUNCTION orvane.keep_login(p_uid text, p_removed boolean) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        acct orvane.accounts;
        allowed boolean;
        r text;
    BEGIN
        SELECT * INTO acct FROM orvane.accounts WHERE uid = p_uid;
        IF NOT FOUND THEN
            RETURN;
        END IF;
        IF p_removed THEN
            allowed := false;
        ELSE
            SELECT orvane.role_is_usable(d.staff_role) INTO allowed
              FROM orvane.documents d WHERE d.project = acct.project AND d.path = 'users/' || acct.uid;
            IF NOT FOUND THEN
                RETURN;
            END IF;
        END IF;
        FOR r IN SELECT acct.role_name UNION ALL SELECT s.role_name FROM orvane.sign_in_roles s WHERE s.uid = acct.uid LOOP
            IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = r AND rolcanlogin <> allowed) THEN
                EXECUTE format('ALTER ROLE %I %s', r, CASE WHEN allowed THEN 'LOGIN' ELSE 'NOLOGIN' END);
            END IF;
        END LOOP;
    END
    $fn$;
    CREATE FUNCTION orvane.staff_record_login() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        doc orvane.documents := CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
    BEGIN
        PERFORM orvane.keep_login(a.uid, TG_OP = 'DELETE') FROM orvane.accounts a
          WHERE a.project = doc.project AND doc.path = 'users/' || a.uid;
        RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER documents_staff_login_written AFTER INSERT ON orvane.documents
        FOR EACH ROW WHEN (NEW.path ~ '^users/[^/]+$') EXECUTE FUNCTION orvane.staff_record_login();
    CREATE TRIGGER documents_staff_login_changed AFTER UPDATE ON orvane.documents
        FOR EACH ROW WHEN (NEW.path ~ '^users/[^/]+$' AND NEW.staff_role IS DISTINCT FROM OLD.staff_role)
        EXECUTE FUNCTION orvane.staff_record_login();
    CREATE TRIGGER documents_staff_login_removed AFTER DELETE ON orvane.documents
        FOR EACH ROW WHEN (OLD.path ~ '^users/[^/]+$') EXECUTE FUNCTION orvane.staff_record_login();
    PERFORM orvane.keep_login(uid, false) FROM orvane.accounts;

    -- The session's account, refused when its sign-in was taken away (a session opened before).
    CREATE FUNCTION orvane.signed_in_uid() RETURNS text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own orvane.accounts;
    BEGIN
        SELECT * INTO own FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF own.uid IS NULL THEN
            RAISE EXCEPTION 'nobody is signed in' USING ERRCODE = '42501';
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = own.role_name AND rolcanlogin) THEN
            RAISE EXCEPTION 'this account''s access was removed' USING ERRCODE = '42501';
        END IF;
        RETURN own.uid;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.signed_in_uid() FROM PUBLIC;

    -- Identity tokens last an hour at most, sign-in tokens 30 days (what the program asks for).
    CREATE OR REPLACE FUNCTION orvane.issue_token(p_token_hash bytea, p_lifetime_seconds integer) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text := orvane.signed_in_uid();
    BEGIN
        DELETE FROM orvane.tokens WHERE expires_at <= now();
        INSERT INTO orvane.tokens (token_hash, uid, expires_at)
            VALUES (p_token_hash, own, now() + make_interval(secs => least(greatest(p_lifetime_seconds, 0), 3600)));
        RETURN own;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.issue_sign_in_token(p_verifier text, p_lifetime_seconds integer) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text := orvane.signed_in_uid();
        new_role text := 'orvane_t_' || replace(gen_random_uuid()::text, '-', '');
        ends timestamptz := now() + make_interval(secs => least(greatest(p_lifetime_seconds, 0), 30 * 24 * 3600));
        stale text;
    BEGIN
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        PERFORM orvane.end_sign_in_roles(NULL, NULL); -- the expired ones
        -- Roles of ended tokens go once nobody is signed in with them (a role in use cannot be dropped).
        FOR stale IN SELECT rolname FROM pg_catalog.pg_roles
                      WHERE rolname LIKE 'orvane\_t\_%' AND NOT rolcanlogin
                        AND NOT EXISTS (SELECT 1 FROM orvane.sign_in_roles s WHERE s.role_name = rolname)
                        AND rolname NOT IN (SELECT usename FROM pg_catalog.pg_stat_activity WHERE usename IS NOT NULL) LOOP
            BEGIN
                EXECUTE format('DROP ROLE %I', stale);
            EXCEPTION WHEN OTHERS THEN
                NULL;
            END;
        END LOOP;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L VALID UNTIL %L IN ROLE orvane_staff', new_role, p_verifier,
                       ends::text);
        INSERT INTO orvane.sign_in_roles (role_name, uid, expires_at) VALUES (new_role, own, ends);
        RETURN new_role;
    END
    $fn$;

    -- The refusal is decided from who asks and what the call names before any document is looked at (the
    -- limited role and the lab learn nothing of which phones are patients'); the stored address is the
    -- normalised one the check used. A portal login's name is the phone's national form only ("7501234567",
    -- never "07501234567" or "9647501234567"), so a patient gets one whatever way the number is written.
    CREATE OR REPLACE FUNCTION orvane.create_account(p_project text, p_email text, p_email_key text, p_verifier text)
        RETURNS text LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        new_uid text := replace(gen_random_uuid()::text, '-', '');
        new_role text := orvane.account_role_name(p_project, p_email_key);
        domain text;
        phone text := substring(p_email_key FROM '^([0-9]+)@[^@]+$');
        at_portal boolean;
        as_portal boolean := false;
        set_up boolean;
        by_admin boolean;
        held boolean;
    BEGIN
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        IF p_email_key IS NULL OR octet_length(p_email_key) > 320 OR p_email_key <> lower(btrim(p_email_key))
           OR p_email_key !~ '^[^@[:space:]]+@[^@[:space:]]+$' THEN
            RAISE EXCEPTION 'invalid-email' USING ERRCODE = '22023';
        END IF;
        SELECT portal_mail_domain INTO domain FROM orvane.projects WHERE project = p_project;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'this database serves no such clinic' USING ERRCODE = '42501';
        END IF;
        at_portal := substring(p_email_key FROM '@(.*)$') = lower(domain);
        IF at_portal AND phone ~ '^(0|964)' THEN
            RAISE EXCEPTION 'invalid-email' USING ERRCODE = '22023';
        END IF;
        set_up := EXISTS (SELECT 1 FROM orvane.documents WHERE project = p_project AND path = 'clinic_settings/admin_bootstrap');
        by_admin := orvane.staff_project() IS NOT DISTINCT FROM p_project AND orvane.staff_is_admin(p_project);
        IF set_up AND NOT by_admin THEN
            IF orvane.staff_project() IS DISTINCT FROM p_project OR NOT orvane.staff_registers_patients(p_project) THEN
                RAISE EXCEPTION 'accounts are created by the clinic''s administrator' USING ERRCODE = '42501';
            END IF;
            IF NOT at_portal THEN
                RAISE EXCEPTION 'only a patient''s portal login at the clinic''s portal mail domain may be created here'
                    USING ERRCODE = '42501';
            END IF;
        END IF;
        IF at_portal AND phone IS NOT NULL THEN
            as_portal := EXISTS (SELECT 1 FROM orvane.field_index f
                                  WHERE f.project = p_project AND f.parent = 'patients'
                                    AND f.field IN ('phoneBare', 'phone') AND f.mode = 0
                                    AND f.key IN ('\x50'::bytea || convert_to(phone, 'UTF8'),
                                                  '\x5030'::bytea || convert_to(phone, 'UTF8')));
        END IF;
        IF set_up AND NOT by_admin AND NOT as_portal THEN
            RAISE EXCEPTION 'only a patient''s portal login at the clinic''s portal mail domain may be created here'
                USING ERRCODE = '42501';
        END IF;
        PERFORM pg_advisory_xact_lock(hashtext(new_role));
        SELECT portal INTO held FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key;
        IF held THEN
            RAISE EXCEPTION 'a patient''s portal login holds this e-mail' USING ERRCODE = 'OV003';
        ELSIF held IS NOT NULL THEN
            RAISE EXCEPTION 'email-already-in-use' USING ERRCODE = 'OV001';
        END IF;
        -- A role left behind by a deleted account (a role cannot be dropped from its own session).
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = new_role) THEN
            EXECUTE format('DROP ROLE %I', new_role);
        END IF;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.accounts (uid, project, email, email_key, role_name, portal)
            VALUES (new_uid, p_project, p_email_key, p_email_key, new_role, as_portal);
        RETURN new_uid;
    END
    $fn$;

    -- The set-up marker tells whoever is not the clinic's staff only that it is there.
    CREATE OR REPLACE FUNCTION orvane.read_documents(p_project text, p_paths text[])
        RETURNS TABLE (path text, data bytea, create_time bigint, update_time bigint, version bigint)
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    #variable_conflict use_column
    DECLARE
        c record;
    BEGIN
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS DISTINCT FROM p_project OR NOT c.reads_all THEN
            PERFORM orvane.reads_paths(p_project, p_paths);
        END IF;
        RETURN QUERY SELECT d.path,
                            CASE WHEN d.path = 'clinic_settings/admin_bootstrap' AND c.project IS DISTINCT FROM p_project
                                 THEN '\x0100'::bytea ELSE d.data END,
                            d.create_time, d.update_time, d.version FROM orvane.documents d
                      WHERE d.project = p_project AND d.path = ANY (p_paths) ORDER BY d.path;
    END
    $fn$;

    -- No clinic named is no clinic the caller belongs to.
    CREATE OR REPLACE FUNCTION orvane.listen_changes(p_project text) RETURNS boolean
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        c record;
    BEGIN
        IF p_project IS NULL THEN
            RETURN false;
        END IF;
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS DISTINCT FROM p_project THEN
            IF NOT (EXISTS (SELECT 1 FROM pg_catalog.pg_database d WHERE d.datname = current_database()
                               AND pg_catalog.pg_has_role(session_user, d.datdba, 'MEMBER'))
                    AND EXISTS (SELECT 1 FROM orvane.projects WHERE project = p_project)) THEN
                RETURN false;
            END IF;
            c.reads_all := true; -- the database's owner
        END IF;
        EXECUTE format('LISTEN %I', orvane.change_channel(p_project, CASE WHEN c.reads_all THEN '*' ELSE c.role END));
        RETURN true;
    END
    $fn$;

    REVOKE ALL ON FUNCTION orvane.limit_client_role(text), orvane.apply_client_limits(), orvane.limit_new_role(),
        orvane.require_client_limits(), orvane.keep_login(text, boolean), orvane.staff_record_login() FROM PUBLIC;
    PERFORM orvane.apply_client_limits();

    UPDATE orvane.schema_version SET version = 19;
END
$migrate$;

-- Version 20: a clinic's roles reach only their own clinic's database. Row rules cannot hide what plans and
-- timings show to a role that may query a table at all, so each clinic has a database of its own (the set-up
-- script moves clinics that shared one) and only that clinic's roles may connect to it: its accounts, their
-- sign-in tokens and its own limited sign-in role, all members of the database's connect role. The clinic
-- directory's role and the owner connect everywhere. Role names follow from the database's name, as the
-- client derives the limited role from the address it is given.
DO $migrate$
DECLARE
    member text;
    connect_role text;
    guest_role text;
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 20 THEN
        RETURN;
    END IF;

    -- "c": whoever may connect to this database; "g": this database's limited sign-in role.
    CREATE FUNCTION orvane.database_role(p_kind text) RETURNS text
        LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT 'orvane_' || p_kind || '_' || left(encode(sha256(convert_to(current_database(), 'UTF8')), 'hex'), 40)
    $fn$;
    connect_role := orvane.database_role('c');
    guest_role := orvane.database_role('g');
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = connect_role) THEN
        EXECUTE format('CREATE ROLE %I NOLOGIN', connect_role);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = guest_role) THEN
        EXECUTE format('CREATE ROLE %I NOLOGIN IN ROLE orvane_guest, %I', guest_role, connect_role);
    END IF;
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC, orvane_staff, orvane_guest', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I, orvane_directory', current_database(), connect_role);

    -- An account or sign-in token role made here may connect here (and nowhere else through this).
    CREATE FUNCTION orvane.admit_role(p_role text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        connect_role text := orvane.database_role('c');
    BEGIN
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = p_role AND NOT rolsuper)
           AND NOT pg_catalog.pg_has_role(p_role, connect_role, 'MEMBER') THEN
            EXECUTE format('GRANT %I TO %I', connect_role, p_role);
        END IF;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.limit_new_role() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.limit_client_role(NEW.role_name);
        PERFORM orvane.admit_role(NEW.role_name);
        RETURN NULL;
    END
    $fn$;

    -- The connection limit is this database's limited role's: each clinic's guests leave room for its staff.
    CREATE OR REPLACE FUNCTION orvane.apply_client_limits() RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        r text;
        guests integer;
    BEGIN
        FOR r IN SELECT 'orvane_guest' UNION ALL SELECT 'orvane_directory' UNION ALL SELECT orvane.database_role('g')
                 UNION ALL SELECT role_name FROM orvane.accounts UNION ALL SELECT role_name FROM orvane.sign_in_roles LOOP
            PERFORM orvane.limit_client_role(r);
        END LOOP;
        FOR r IN SELECT role_name FROM orvane.accounts UNION ALL SELECT role_name FROM orvane.sign_in_roles LOOP
            PERFORM orvane.admit_role(r);
        END LOOP;
        SELECT coalesce(guest_connections, greatest(5, current_setting('max_connections')::integer / 4))
          INTO guests FROM orvane.client_limits;
        EXECUTE format('ALTER ROLE orvane_guest CONNECTION LIMIT %s', guests);
        EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', orvane.database_role('g'), guests);
    END
    $fn$;

    -- Takes a clinic out of this database once the set-up script has copied it into its own: its roles no
    -- longer connect here, and its rows go without the triggers that would end its accounts' sign-in (the
    -- roles belong to the whole server and go on in the clinic's new database).
    CREATE FUNCTION orvane.release_project(p_project text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        r text;
    BEGIN
        FOR r IN SELECT role_name FROM orvane.accounts WHERE project = p_project
                 UNION ALL SELECT s.role_name FROM orvane.sign_in_roles s JOIN orvane.accounts a ON a.uid = s.uid
                  WHERE a.project = p_project LOOP
            IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = r) THEN
                EXECUTE format('REVOKE %I FROM %I', orvane.database_role('c'), r);
            END IF;
        END LOOP;
        ALTER TABLE orvane.documents DISABLE TRIGGER USER;
        ALTER TABLE orvane.accounts DISABLE TRIGGER USER;
        ALTER TABLE orvane.sign_in_roles DISABLE TRIGGER USER;
        DELETE FROM orvane.tokens WHERE uid IN (SELECT uid FROM orvane.accounts WHERE project = p_project);
        DELETE FROM orvane.sign_in_roles WHERE uid IN (SELECT uid FROM orvane.accounts WHERE project = p_project);
        DELETE FROM orvane.accounts WHERE project = p_project;
        DELETE FROM orvane.pair_index WHERE project = p_project;
        DELETE FROM orvane.field_index WHERE project = p_project;
        DELETE FROM orvane.documents WHERE project = p_project;
        DELETE FROM orvane.index_pairs WHERE project = p_project;
        DELETE FROM orvane.applied_writes WHERE project = p_project;
        DELETE FROM orvane.password_resets WHERE project = p_project;
        DELETE FROM orvane.change_channels WHERE project = p_project;
        DELETE FROM orvane.projects WHERE project = p_project;
        ALTER TABLE orvane.documents ENABLE TRIGGER USER;
        ALTER TABLE orvane.accounts ENABLE TRIGGER USER;
        ALTER TABLE orvane.sign_in_roles ENABLE TRIGGER USER;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.database_role(text), orvane.admit_role(text), orvane.release_project(text)
        FROM PUBLIC;
    PERFORM orvane.apply_client_limits();

    UPDATE orvane.schema_version SET version = 20;
END
$migrate$;

-- Version 21: a login for a staff member whose records came back from a backup. The clinic's administrator
-- creates an account under the uid the clinic's own staff record (users/<uid>) already has, so the records
-- that name that uid are the new login's past work; refused for a uid with an account (any clinic's) and for
-- anything but a staff record of the administrator's own clinic. The account takes its sign-in and reading
-- from the record at once, as a record written after its account would give them.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 21 THEN
        RETURN;
    END IF;

    CREATE FUNCTION orvane.create_account_with_uid(p_project text, p_uid text, p_email text, p_email_key text,
                                                   p_verifier text)
        RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        new_role text := orvane.account_role_name(p_project, p_email_key);
        held boolean;
    BEGIN
        PERFORM orvane.require_client_limits();
        IF NOT orvane.staff_is_admin(p_project) THEN
            RAISE EXCEPTION 'accounts are created by the clinic''s administrator' USING ERRCODE = '42501';
        END IF;
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        IF p_email_key IS NULL OR octet_length(p_email_key) > 320 OR p_email_key <> lower(btrim(p_email_key))
           OR p_email_key !~ '^[^@[:space:]]+@[^@[:space:]]+$' THEN
            RAISE EXCEPTION 'invalid-email' USING ERRCODE = '22023';
        END IF;
        IF p_uid IS NULL OR p_uid = '' OR position('/' IN p_uid) > 0
           OR NOT EXISTS (SELECT 1 FROM orvane.documents WHERE project = p_project AND path = 'users/' || p_uid) THEN
            RAISE EXCEPTION 'no staff record of this clinic has this uid' USING ERRCODE = 'OV002';
        END IF;
        PERFORM pg_advisory_xact_lock(hashtext(new_role));
        PERFORM pg_advisory_xact_lock(hashtext('uid' || chr(31) || p_uid));
        IF EXISTS (SELECT 1 FROM orvane.accounts WHERE uid = p_uid) THEN
            RAISE EXCEPTION 'this uid already has an account' USING ERRCODE = 'OV004';
        END IF;
        SELECT portal INTO held FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key;
        IF held THEN
            RAISE EXCEPTION 'a patient''s portal login holds this e-mail' USING ERRCODE = 'OV003';
        ELSIF held IS NOT NULL THEN
            RAISE EXCEPTION 'email-already-in-use' USING ERRCODE = 'OV001';
        END IF;
        -- A role left behind by a deleted account (a role cannot be dropped from its own session).
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = new_role) THEN
            EXECUTE format('DROP ROLE %I', new_role);
        END IF;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.accounts (uid, project, email, email_key, role_name, portal)
            VALUES (p_uid, p_project, p_email_key, p_email_key, new_role, false);
        PERFORM orvane.keep_login(p_uid, false);
        PERFORM orvane.keep_reading(p_uid);
    END
    $fn$;

    -- Which of the uids have an account, for the clinic's administrator.
    CREATE FUNCTION orvane.uids_with_accounts(p_project text, p_uids text[]) RETURNS SETOF text
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.require_client_limits();
        IF NOT orvane.staff_is_admin(p_project) THEN
            RAISE EXCEPTION 'only the clinic''s administrator asks this' USING ERRCODE = '42501';
        END IF;
        RETURN QUERY SELECT a.uid FROM orvane.accounts a WHERE a.uid = ANY (p_uids);
    END
    $fn$;

    REVOKE ALL ON FUNCTION orvane.create_account_with_uid(text, text, text, text, text),
        orvane.uids_with_accounts(text, text[]) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.create_account_with_uid(text, text, text, text, text),
        orvane.uids_with_accounts(text, text[]) TO orvane_staff;

    UPDATE orvane.schema_version SET version = 21;
END
$migrate$;

-- Version 22: what was left of one server for several clinics.
-- - Accounts whose staff record went before records decided sign-in (version 19) lose it now, as a removal
--   today takes it: an account of a set-up clinic without a staff record, unless something stored says it is
--   a patient's portal login (the flag, an address at the clinic's portal mail domain, or a patient naming it
--   as "portalEmail"). Writing the account's staff record again gives the sign-in back.
-- - The limited roles of the server's clinic databases share a quarter of max_connections (each at least 5),
--   so that the guests of many clinics together still leave room for every clinic's staff.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 22 THEN
        RETURN;
    END IF;

    -- The clinic databases of this server: those whose limited role exists.
    CREATE OR REPLACE FUNCTION orvane.clinic_database_count() RETURNS integer
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT count(*)::integer FROM pg_catalog.pg_database d
          JOIN pg_catalog.pg_roles r
            ON r.rolname = 'orvane_g_' || left(encode(sha256(convert_to(d.datname::text, 'UTF8')), 'hex'), 40)
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.apply_client_limits() RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        r text;
        guests integer;
    BEGIN
        FOR r IN SELECT 'orvane_guest' UNION ALL SELECT 'orvane_directory' UNION ALL SELECT orvane.database_role('g')
                 UNION ALL SELECT role_name FROM orvane.accounts UNION ALL SELECT role_name FROM orvane.sign_in_roles LOOP
            PERFORM orvane.limit_client_role(r);
        END LOOP;
        FOR r IN SELECT role_name FROM orvane.accounts UNION ALL SELECT role_name FROM orvane.sign_in_roles LOOP
            PERFORM orvane.admit_role(r);
        END LOOP;
        SELECT coalesce(guest_connections,
                        greatest(5, current_setting('max_connections')::integer / 4
                                    / greatest(orvane.clinic_database_count(), 1)))
          INTO guests FROM orvane.client_limits;
        EXECUTE format('ALTER ROLE orvane_guest CONNECTION LIMIT %s', guests);
        EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', orvane.database_role('g'), guests);
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.end_removed_logins() RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.keep_login(a.uid, true)
           FROM orvane.accounts a JOIN orvane.projects p ON p.project = a.project
          WHERE NOT a.portal
            AND EXISTS (SELECT 1 FROM orvane.documents b
                         WHERE b.project = a.project AND b.path = 'clinic_settings/admin_bootstrap'
                           AND orvane.document_text(b.data, 'uid') IS DISTINCT FROM a.uid)
            AND NOT EXISTS (SELECT 1 FROM orvane.documents u WHERE u.project = a.project AND u.path = 'users/' || a.uid)
            AND right(a.email_key, length(p.portal_mail_domain) + 1) <> '@' || lower(p.portal_mail_domain)
            AND NOT EXISTS (SELECT 1 FROM orvane.documents d
                             WHERE d.project = a.project AND d.parent = 'patients'
                               AND lower(btrim(orvane.document_text(d.data, 'portalEmail'))) = a.email_key);
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.clinic_database_count(), orvane.end_removed_logins() FROM PUBLIC;
    PERFORM orvane.end_removed_logins();
    PERFORM orvane.apply_client_limits();

    UPDATE orvane.schema_version SET version = 22;
END
$migrate$;

-- Version 23: the session's time-outs are checked with every statement that reads the clinic (any session may
-- change its own), four times in a write that replaces a document. Each setting is read once, in this
-- function, instead of twice through a helper that set its own search path: the same check at a sixth of the
-- cost, which was a third of a one-document write.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 23 THEN
        RETURN;
    END IF;

    CREATE OR REPLACE FUNCTION orvane.require_client_limits() RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        l orvane.client_limits;
        statement_ms bigint := (extract(epoch FROM current_setting('statement_timeout')::interval) * 1000)::bigint;
        lock_ms bigint := (extract(epoch FROM current_setting('lock_timeout')::interval) * 1000)::bigint;
        idle_ms bigint
            := (extract(epoch FROM current_setting('idle_in_transaction_session_timeout')::interval) * 1000)::bigint;
    BEGIN
        SELECT * INTO l FROM orvane.client_limits;
        IF statement_ms >= 1 AND statement_ms <= greatest(l.statement_ms, 60000)
           AND lock_ms >= 1 AND lock_ms <= greatest(l.lock_ms, 10000)
           AND idle_ms >= 1 AND idle_ms <= greatest(l.idle_ms, 30000) THEN
            RETURN true;
        END IF;
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_database d WHERE d.datname = current_database()
                      AND pg_catalog.pg_has_role(session_user, d.datdba, 'MEMBER')) THEN
            RETURN true;
        END IF;
        RAISE EXCEPTION 'this session''s time-outs are longer than its account''s' USING ERRCODE = '42501';
    END
    $fn$;

    UPDATE orvane.schema_version SET version = 23;
END
$migrate$;

-- Version 24: no client holds what the clinic's writers wait for, and nothing a client can read names an account.
-- - The write functions take no advisory lock (any role may take any advisory key): a paired index's first fill
--   takes the field index in SHARE mode, which its writers' own row-exclusive lock conflicts with; a statistics
--   refresh takes the one lock ANALYZE itself takes; account creation locks its clinic's row of orvane.projects.
--   Client roles hold no right on those tables, so none of them can take these locks.
-- - Client roles write no table: whoever reads the whole clinic still reads the tables, but writes (and locks
--   rows) through orvane.commit_documents and orvane.lock_documents like everyone else. Every function a client
--   calls to read or write checks the session's time-outs first.
-- - An account's role is named after 16 bits of a digest of its clinic and address and a place among the roles
--   that share them (orvane_u_<4 hex>_<1..8>): a name says nothing of whose it is (some thousand phone numbers
--   share each), and a client finds its own by signing in to the few of its share. Token roles end with no
--   VALID UNTIL a catalogue would show, and only this clinic's ended roles are dropped by it, waiting at most
--   a second for anyone.
-- - A password-reset request is capped per address, per connection and per caller's network address, never per
--   clinic, and the caller is told whether it was kept.
-- - An address at the clinic's portal mail domain (a trailing dot included) is a portal login's normal form
--   or refused.
DO $migrate$
DECLARE
    r record;
    fresh text;
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 24 THEN
        RETURN;
    END IF;

    -- Roles this database ended (its accounts' and their tokens'): dropped once nobody is signed in with them.
    CREATE TABLE IF NOT EXISTS orvane.ended_roles (
        role_name text COLLATE "C" PRIMARY KEY
    );
    REVOKE ALL ON orvane.ended_roles FROM PUBLIC;
    ALTER TABLE orvane.password_resets ADD COLUMN IF NOT EXISTS caller inet;
    CREATE INDEX IF NOT EXISTS password_resets_by_caller ON orvane.password_resets (caller, requested_at) WHERE caller IS NOT NULL;

    REVOKE INSERT, UPDATE, DELETE ON orvane.documents FROM orvane_reader;

    CREATE OR REPLACE FUNCTION orvane.new_role_name(p_kind text) RETURNS text
        LANGUAGE sql VOLATILE SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT 'orvane_' || p_kind || '_'
               || left(encode(sha256(convert_to(gen_random_uuid()::text || gen_random_uuid()::text, 'UTF8')), 'hex'), 40)
    $fn$;
    REVOKE ALL ON FUNCTION orvane.new_role_name(text) FROM PUBLIC;

    -- An account's new role: the first free place of its share (the client's own derivation of the share:
    -- PostgresDirectoryBackend::roleName), NULL when all eight are taken.
    CREATE OR REPLACE FUNCTION orvane.account_role_name(p_project text, p_email_key text) RETURNS text
        LANGUAGE sql VOLATILE SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT n FROM (SELECT 'orvane_u_' || left(encode(sha256(convert_to(p_project || chr(31) || p_email_key, 'UTF8')),
                                                         'hex'), 4) || '_' || k AS n, k
                         FROM generate_series(1, 8) AS k) c
         WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles r WHERE r.rolname = c.n)
         ORDER BY k LIMIT 1
    $fn$;
    REVOKE ALL ON FUNCTION orvane.account_role_name(text, text) FROM PUBLIC;

    -- Existing accounts' roles take their share's names (a SCRAM verifier survives a rename); the roles left
    -- behind by removed accounts of this database (members of its connect role) go, or take random names while
    -- in use.
    FOR r IN SELECT uid, project, email_key, role_name FROM orvane.accounts
              WHERE role_name ~ '^orvane_u_[0-9a-f]{40}$' ORDER BY created_at LOOP
        fresh := orvane.account_role_name(r.project, r.email_key);
        IF fresh IS NULL THEN
            RAISE EXCEPTION 'the roles of %''s share are all taken', r.uid;
        END IF;
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = r.role_name) THEN
            EXECUTE format('ALTER ROLE %I RENAME TO %I', r.role_name, fresh);
        END IF;
        UPDATE orvane.accounts SET role_name = fresh WHERE uid = r.uid;
    END LOOP;
    FOR r IN SELECT m.rolname FROM pg_catalog.pg_roles m
              WHERE m.rolname ~ '^orvane_u_[0-9a-f]{40}$' AND NOT m.rolcanlogin
                AND pg_catalog.pg_has_role(m.rolname, orvane.database_role('c'), 'MEMBER')
                AND NOT EXISTS (SELECT 1 FROM orvane.accounts a WHERE a.role_name = m.rolname) LOOP
        BEGIN
            EXECUTE format('DROP ROLE %I', r.rolname);
        EXCEPTION WHEN OTHERS THEN
            fresh := orvane.new_role_name('u');
            EXECUTE format('ALTER ROLE %I RENAME TO %I', r.rolname, fresh);
            INSERT INTO orvane.ended_roles VALUES (fresh) ON CONFLICT DO NOTHING;
        END;
    END LOOP;
    FOR r IN SELECT role_name FROM orvane.sign_in_roles LOOP
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = r.role_name) THEN
            EXECUTE format('ALTER ROLE %I VALID UNTIL %L', r.role_name, 'infinity');
        END IF;
    END LOOP;
    -- This database's token roles already ended (no row of sign_in_roles, still its connect role's members).
    INSERT INTO orvane.ended_roles
        SELECT m.rolname FROM pg_catalog.pg_roles m
         WHERE m.rolname LIKE 'orvane\_t\_%' AND NOT m.rolcanlogin
           AND pg_catalog.pg_has_role(m.rolname, orvane.database_role('c'), 'MEMBER')
           AND NOT EXISTS (SELECT 1 FROM orvane.sign_in_roles s WHERE s.role_name = m.rolname)
        ON CONFLICT DO NOTHING;

    -- Roles ended here go once nobody is signed in with them; another session's lock on one is not waited for.
    CREATE OR REPLACE FUNCTION orvane.drop_ended_roles() RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = 1000 AS $fn$
    DECLARE
        gone text;
    BEGIN
        FOR gone IN SELECT e.role_name FROM orvane.ended_roles e
                     WHERE e.role_name NOT IN (SELECT usename FROM pg_catalog.pg_stat_activity WHERE usename IS NOT NULL)
                     LIMIT 20 FOR UPDATE SKIP LOCKED LOOP
            BEGIN
                IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = gone) THEN
                    EXECUTE format('DROP ROLE %I', gone);
                END IF;
                DELETE FROM orvane.ended_roles WHERE role_name = gone;
            EXCEPTION WHEN OTHERS THEN
                NULL; -- in use or locked: next time
            END;
        END LOOP;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.drop_ended_roles() FROM PUBLIC;

    -- A role that may be gone (dropped by an earlier version from another clinic's session) is skipped, and
    -- another session's lock on it is waited for a second at most.
    CREATE OR REPLACE FUNCTION orvane.end_sign_in_roles(p_uid text, p_only text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = 1000 AS $fn$
    DECLARE
        gone text;
    BEGIN
        FOR gone IN DELETE FROM orvane.sign_in_roles
                     WHERE (uid = p_uid AND (p_only IS NULL OR role_name = p_only)) OR expires_at <= now()
                     RETURNING role_name LOOP
            IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = gone) THEN
                EXECUTE format('ALTER ROLE %I NOLOGIN PASSWORD NULL', gone);
                INSERT INTO orvane.ended_roles VALUES (gone) ON CONFLICT DO NOTHING;
            END IF;
        END LOOP;
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.issue_sign_in_token(p_verifier text, p_lifetime_seconds integer) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = 1000 AS $fn$
    DECLARE
        own text;
        new_role text := orvane.new_role_name('t');
        ends timestamptz := now() + make_interval(secs => least(greatest(p_lifetime_seconds, 0), 30 * 24 * 3600));
    BEGIN
        PERFORM orvane.require_client_limits();
        own := orvane.signed_in_uid();
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        PERFORM orvane.end_sign_in_roles(NULL, NULL); -- the expired ones
        PERFORM orvane.drop_ended_roles();
        -- The end is kept here only: a role's VALID UNTIL is in a catalogue every role reads.
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.sign_in_roles (role_name, uid, expires_at) VALUES (new_role, own, ends);
        RETURN new_role;
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.end_sign_in_token(p_role text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text;
    BEGIN
        PERFORM orvane.require_client_limits();
        SELECT uid INTO own FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF own IS NOT NULL THEN
            PERFORM orvane.end_sign_in_roles(own, p_role);
        END IF;
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.delete_own_account() RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = 1000 AS $fn$
    DECLARE
        own orvane.accounts;
    BEGIN
        PERFORM orvane.require_client_limits();
        SELECT * INTO own FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        IF own.uid IS NULL THEN
            RAISE EXCEPTION 'nobody is signed in' USING ERRCODE = '42501';
        END IF;
        PERFORM orvane.end_sign_in_roles(own.uid, NULL);
        DELETE FROM orvane.accounts WHERE uid = own.uid;
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = own.role_name) THEN
            EXECUTE format('ALTER ROLE %I NOLOGIN PASSWORD NULL', own.role_name);
            EXECUTE format('REVOKE orvane_staff FROM %I', own.role_name);
            INSERT INTO orvane.ended_roles VALUES (own.role_name) ON CONFLICT DO NOTHING;
        END IF;
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.issue_token(p_token_hash bytea, p_lifetime_seconds integer) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text;
    BEGIN
        PERFORM orvane.require_client_limits();
        own := orvane.signed_in_uid();
        DELETE FROM orvane.tokens WHERE expires_at <= now();
        INSERT INTO orvane.tokens (token_hash, uid, expires_at)
            VALUES (p_token_hash, own, now() + make_interval(secs => least(greatest(p_lifetime_seconds, 0), 3600)));
        RETURN own;
    END
    $fn$;

    -- Whether an address at the clinic's portal mail domain is not a portal login's normal form: the local
    -- number's digits (no leading 0 or country code) at the domain itself. Other forms of the same address
    -- (a "+964", Arabic digits, the domain with a trailing dot) would be a second account for one patient.
    CREATE OR REPLACE FUNCTION orvane.portal_form_refused(p_project text, p_email_key text) RETURNS boolean
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT rtrim(substring(p_email_key FROM '@(.*)$'), '.') = lower(p.portal_mail_domain)
               AND (substring(p_email_key FROM '@(.*)$') <> lower(p.portal_mail_domain)
                    OR p_email_key !~ '^[0-9]+@' OR p_email_key ~ '^(0|964)')
          FROM orvane.projects p WHERE p.project = p_project
    $fn$;
    REVOKE ALL ON FUNCTION orvane.portal_form_refused(text, text) FROM PUBLIC;

    CREATE OR REPLACE FUNCTION orvane.create_account(p_project text, p_email text, p_email_key text, p_verifier text)
        RETURNS text LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        new_uid text := replace(gen_random_uuid()::text, '-', '');
        new_role text;
        domain text;
        phone text := substring(p_email_key FROM '^([0-9]+)@[^@]+$');
        at_portal boolean;
        as_portal boolean := false;
        set_up boolean;
        by_admin boolean;
        held boolean;
    BEGIN
        PERFORM orvane.require_client_limits();
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        IF p_email_key IS NULL OR octet_length(p_email_key) > 320 OR p_email_key <> lower(btrim(p_email_key))
           OR p_email_key !~ '^[^@[:space:]]+@[^@[:space:]]+$' THEN
            RAISE EXCEPTION 'invalid-email' USING ERRCODE = '22023';
        END IF;
        SELECT portal_mail_domain INTO domain FROM orvane.projects WHERE project = p_project;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'this database serves no such clinic' USING ERRCODE = '42501';
        END IF;
        at_portal := substring(p_email_key FROM '@(.*)$') = lower(domain);
        IF orvane.portal_form_refused(p_project, p_email_key) THEN
            RAISE EXCEPTION 'invalid-email' USING ERRCODE = '22023';
        END IF;
        set_up := EXISTS (SELECT 1 FROM orvane.documents WHERE project = p_project AND path = 'clinic_settings/admin_bootstrap');
        by_admin := orvane.staff_project() IS NOT DISTINCT FROM p_project AND orvane.staff_is_admin(p_project);
        IF set_up AND NOT by_admin THEN
            IF orvane.staff_project() IS DISTINCT FROM p_project OR NOT orvane.staff_registers_patients(p_project) THEN
                RAISE EXCEPTION 'accounts are created by the clinic''s administrator' USING ERRCODE = '42501';
            END IF;
            IF NOT at_portal THEN
                RAISE EXCEPTION 'only a patient''s portal login at the clinic''s portal mail domain may be created here'
                    USING ERRCODE = '42501';
            END IF;
        END IF;
        IF at_portal AND phone IS NOT NULL THEN
            as_portal := EXISTS (SELECT 1 FROM orvane.field_index f
                                  WHERE f.project = p_project AND f.parent = 'patients'
                                    AND f.field IN ('phoneBare', 'phone') AND f.mode = 0
                                    AND f.key IN ('\x50'::bytea || convert_to(phone, 'UTF8'),
                                                  '\x5030'::bytea || convert_to(phone, 'UTF8')));
        END IF;
        IF set_up AND NOT by_admin AND NOT as_portal THEN
            RAISE EXCEPTION 'only a patient''s portal login at the clinic''s portal mail domain may be created here'
                USING ERRCODE = '42501';
        END IF;
        -- One account made at a time per clinic, on a row no client may lock.
        PERFORM 1 FROM orvane.projects WHERE project = p_project FOR UPDATE;
        SELECT portal INTO held FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key;
        IF held THEN
            RAISE EXCEPTION 'a patient''s portal login holds this e-mail' USING ERRCODE = 'OV003';
        ELSIF held IS NOT NULL THEN
            RAISE EXCEPTION 'email-already-in-use' USING ERRCODE = 'OV001';
        END IF;
        PERFORM orvane.drop_ended_roles();
        new_role := orvane.account_role_name(p_project, p_email_key);
        IF new_role IS NULL THEN
            RAISE EXCEPTION 'invalid-email' USING ERRCODE = '22023'; -- all the roles of its share are taken
        END IF;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.accounts (uid, project, email, email_key, role_name, portal)
            VALUES (new_uid, p_project, p_email_key, p_email_key, new_role, as_portal);
        RETURN new_uid;
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.create_account_with_uid(p_project text, p_uid text, p_email text, p_email_key text,
                                                              p_verifier text)
        RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        new_role text;
        held boolean;
    BEGIN
        PERFORM orvane.require_client_limits();
        IF NOT orvane.staff_is_admin(p_project) THEN
            RAISE EXCEPTION 'accounts are created by the clinic''s administrator' USING ERRCODE = '42501';
        END IF;
        IF p_verifier IS NULL OR p_verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
            RAISE EXCEPTION 'a SCRAM-SHA-256 verifier is required' USING ERRCODE = '22023';
        END IF;
        IF p_email_key IS NULL OR octet_length(p_email_key) > 320 OR p_email_key <> lower(btrim(p_email_key))
           OR p_email_key !~ '^[^@[:space:]]+@[^@[:space:]]+$' OR orvane.portal_form_refused(p_project, p_email_key) THEN
            RAISE EXCEPTION 'invalid-email' USING ERRCODE = '22023';
        END IF;
        IF p_uid IS NULL OR p_uid = '' OR position('/' IN p_uid) > 0
           OR NOT EXISTS (SELECT 1 FROM orvane.documents WHERE project = p_project AND path = 'users/' || p_uid) THEN
            RAISE EXCEPTION 'no staff record of this clinic has this uid' USING ERRCODE = 'OV002';
        END IF;
        PERFORM 1 FROM orvane.projects WHERE project = p_project FOR UPDATE;
        IF EXISTS (SELECT 1 FROM orvane.accounts WHERE uid = p_uid) THEN
            RAISE EXCEPTION 'this uid already has an account' USING ERRCODE = 'OV004';
        END IF;
        SELECT portal INTO held FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key;
        IF held THEN
            RAISE EXCEPTION 'a patient''s portal login holds this e-mail' USING ERRCODE = 'OV003';
        ELSIF held IS NOT NULL THEN
            RAISE EXCEPTION 'email-already-in-use' USING ERRCODE = 'OV001';
        END IF;
        PERFORM orvane.drop_ended_roles();
        new_role := orvane.account_role_name(p_project, p_email_key);
        IF new_role IS NULL THEN
            RAISE EXCEPTION 'invalid-email' USING ERRCODE = '22023'; -- all the roles of its share are taken
        END IF;
        EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE orvane_staff', new_role, p_verifier);
        INSERT INTO orvane.accounts (uid, project, email, email_key, role_name, portal)
            VALUES (p_uid, p_project, p_email_key, p_email_key, new_role, false);
        PERFORM orvane.keep_login(p_uid, false);
        PERFORM orvane.keep_reading(p_uid);
    END
    $fn$;

    -- A paired index's first fill holds off the clinic's index writers, and is made later when one is writing:
    -- SHARE conflicts with the row-exclusive lock every write of the field index takes by itself.
    CREATE OR REPLACE FUNCTION orvane.ensure_index_pair(p_eq_field text, p_ord_field text) RETURNS void
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        own text := orvane.read_project();
    BEGIN
        IF own IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM orvane.index_pairs WHERE project = own AND eq_field = p_eq_field
                                                       AND ord_field = p_ord_field) THEN
            RETURN;
        END IF;
        IF (SELECT count(*) FROM orvane.index_pairs WHERE project = own) >= 64 THEN
            RAISE EXCEPTION 'this clinic has all the paired indexes it may have' USING ERRCODE = '42501';
        END IF;
        BEGIN
            LOCK TABLE orvane.field_index IN SHARE MODE NOWAIT;
        EXCEPTION WHEN lock_not_available THEN
            RAISE EXCEPTION 'the clinic''s index is being written; the paired index is made later' USING ERRCODE = '42501';
        END;
        INSERT INTO orvane.index_pairs (project, eq_field, ord_field) VALUES (own, p_eq_field, p_ord_field)
            ON CONFLICT DO NOTHING;
        IF NOT FOUND THEN
            RETURN;
        END IF;
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT d.project, d.parent, p_eq_field, k.eq_mode, k.eq_key, p_ord_field, k.ord_key, d.path
          FROM orvane.documents d
          CROSS JOIN LATERAL orvane.pair_keys(d.index_fields, d.index_modes, d.index_keys, p_eq_field, p_ord_field) AS k
         WHERE d.project = own AND p_eq_field = ANY (d.index_fields) AND p_ord_field = ANY (d.index_fields);
        ANALYZE orvane.pair_index;
    END
    $fn$;

    -- One refresh at a time, and none while autovacuum works on the documents: the lock ANALYZE itself takes.
    CREATE OR REPLACE FUNCTION orvane.refresh_statistics() RETURNS boolean
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        PERFORM orvane.require_client_limits();
        IF orvane.staff_project() IS NULL THEN
            RAISE EXCEPTION 'this account has no access to the clinic''s documents' USING ERRCODE = '42501';
        END IF;
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_stat_user_tables s
                    WHERE s.schemaname = 'orvane' AND s.relname = 'field_index'
                      AND (greatest(s.last_analyze, s.last_autoanalyze) > now() - interval '5 seconds'
                           OR s.n_mod_since_analyze < 1000 + 0.1 * (SELECT greatest(c.reltuples, 0) FROM pg_catalog.pg_class c
                                                                      WHERE c.oid = 'orvane.field_index'::regclass))) THEN
            RETURN false;
        END IF;
        BEGIN
            LOCK TABLE orvane.documents IN SHARE UPDATE EXCLUSIVE MODE NOWAIT;
        EXCEPTION WHEN lock_not_available THEN
            RETURN false;
        END;
        ANALYZE orvane.documents, orvane.field_index, orvane.pair_index;
        RETURN true;
    END
    $fn$;

    -- The index triggers take no lock of their own: writing the field index is what holds off a first fill.
    CREATE OR REPLACE FUNCTION orvane.drop_index_rows() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET enable_seqscan = off AS $fn$
    BEGIN
        DELETE FROM orvane.field_index f
         WHERE f.ctid = ANY (ARRAY(
            SELECT i.ctid
              FROM gone g
              CROSS JOIN LATERAL unnest(g.index_fields, g.index_modes, g.index_keys) AS u(field, mode, key)
              CROSS JOIN LATERAL (SELECT x.ctid FROM orvane.field_index x
                                   WHERE x.project = g.project AND x.parent = g.parent AND x.field = u.field
                                     AND x.mode = u.mode AND x.key = u.key AND x.path = g.path OFFSET 0) i));
        DELETE FROM orvane.pair_index x
         WHERE x.ctid = ANY (ARRAY(
            SELECT i.ctid FROM gone g
              CROSS JOIN LATERAL (SELECT y.ctid FROM orvane.pair_index y
                                   WHERE y.project = g.project AND y.path = g.path OFFSET 0) i));
        RETURN NULL;
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.index_inserted() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM written) THEN
            RETURN NULL;
        END IF;
        INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path)
        SELECT DISTINCT w.project, w.parent, w.grp, u.field, u.mode, u.key, w.path
          FROM written w, unnest(w.index_fields, w.index_modes, w.index_keys) AS u(field, mode, key)
         WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL;
        -- Read after the field index is written (and a first fill of a pair waited for).
        INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
        SELECT w.project, w.parent, p.eq_field, k.eq_mode, k.eq_key, p.ord_field, k.ord_key, w.path
          FROM written w
          JOIN orvane.index_pairs p ON p.project = w.project
                                   AND p.eq_field = ANY (w.index_fields) AND p.ord_field = ANY (w.index_fields)
          CROSS JOIN LATERAL orvane.pair_keys(w.index_fields, w.index_modes, w.index_keys, p.eq_field, p.ord_field) AS k;
        RETURN NULL;
    END
    $fn$;
    CREATE OR REPLACE FUNCTION orvane.index_updated()
     RETURNS trigger
     LANGUAGE plpgsql
     SECURITY DEFINER
     SET search_path TO 'pg_catalog', 'pg_temp'
     SET enable_seqscan TO 'off'
    AS $function$
        DECLARE
            -- The index rows that went or came, by document and field.
            moved_projects text[];
            moved_paths text[];
            moved_fields text[];
        BEGIN
            IF NOT EXISTS (SELECT 1 FROM written) THEN
                RETURN NULL;
            END IF;
            WITH changed AS MATERIALIZED (
                SELECT w.project, w.path, w.parent, w.grp, b.index_fields AS old_fields, b.index_modes AS old_modes,
                       b.index_keys AS old_keys, w.index_fields, w.index_modes, w.index_keys
                  FROM written w JOIN before b ON b.project = w.project AND b.path = w.path
                 WHERE b.index_fields IS DISTINCT FROM w.index_fields OR b.index_modes IS DISTINCT FROM w.index_modes
                    OR b.index_keys IS DISTINCT FROM w.index_keys
            ), old_rows AS (
                SELECT c.project, c.path, u.field, u.mode, u.key
                  FROM changed c, unnest(c.old_fields, c.old_modes, c.old_keys) AS u(field, mode, key)
                 WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL
            ), new_rows AS (
                SELECT c.project, c.path, u.field, u.mode, u.key
                  FROM changed c, unnest(c.index_fields, c.index_modes, c.index_keys) AS u(field, mode, key)
                 WHERE u.field IS NOT NULL AND u.mode IS NOT NULL AND u.key IS NOT NULL
            ), gone AS (
                DELETE FROM orvane.field_index f
                 WHERE f.ctid = ANY (ARRAY(
                    SELECT i.ctid
                      FROM (SELECT * FROM old_rows EXCEPT SELECT * FROM new_rows) g
                      JOIN changed c ON c.project = g.project AND c.path = g.path
                      CROSS JOIN LATERAL (SELECT x.ctid FROM orvane.field_index x
                                           WHERE x.project = g.project AND x.parent = c.parent AND x.field = g.field
                                             AND x.mode = g.mode AND x.key = g.key AND x.path = g.path OFFSET 0) i))
                RETURNING f.project, f.path, f.field
            ), came AS (
                INSERT INTO orvane.field_index (project, parent, grp, field, mode, key, path)
                SELECT c.project, c.parent, c.grp, a.field, a.mode, a.key, a.path
                  FROM (SELECT * FROM new_rows EXCEPT SELECT * FROM old_rows) a
                  JOIN changed c ON c.project = a.project AND c.path = a.path
                RETURNING project, path, field
            )
            SELECT array_agg(m.project), array_agg(m.path), array_agg(m.field)
              INTO moved_projects, moved_paths, moved_fields
              FROM (SELECT * FROM gone UNION SELECT * FROM came) m;
            IF moved_paths IS NULL THEN
                RETURN NULL;
            END IF;
            -- The pairs of a field whose rows moved are written again (after the index write, as on insert).
            WITH touched AS MATERIALIZED (
                SELECT DISTINCT m.project, m.path, p.eq_field, p.ord_field
                  FROM unnest(moved_projects, moved_paths, moved_fields) AS m(project, path, field)
                  JOIN orvane.index_pairs p ON p.project = m.project AND (m.field = p.eq_field OR m.field = p.ord_field)
            ), gone AS (
                DELETE FROM orvane.pair_index x
                 WHERE x.ctid = ANY (ARRAY(
                    SELECT i.ctid FROM touched t
                      CROSS JOIN LATERAL (SELECT y.ctid FROM orvane.pair_index y
                                           WHERE y.project = t.project AND y.path = t.path AND y.eq_field = t.eq_field
                                             AND y.ord_field = t.ord_field OFFSET 0) i))
            )
            INSERT INTO orvane.pair_index (project, parent, eq_field, eq_mode, eq_key, ord_field, ord_key, path)
            SELECT w.project, w.parent, t.eq_field, k.eq_mode, k.eq_key, t.ord_field, k.ord_key, w.path
              FROM touched t
              JOIN written w ON w.project = t.project AND w.path = t.path
              CROSS JOIN LATERAL orvane.pair_keys(w.index_fields, w.index_modes, w.index_keys, t.eq_field, t.ord_field) AS k;
            RETURN NULL;
        END
        $function$
    
    ;

    -- The documents a write names, each with its index columns: the index rows come flat, each with the place
    -- of its document, and are grouped here (cutting ranges out of flat arrays cost the square of a batch).
    CREATE OR REPLACE FUNCTION orvane.written_rows(p_paths text[], p_data bytea[], p_kinds text[], p_docs integer[],
                                        p_fields text[], p_modes smallint[], p_keys bytea[])
        RETURNS TABLE(path text, data bytea, kind text, f text[], m smallint[], k bytea[])
        LANGUAGE sql IMMUTABLE AS $fn$ -- no settings of its own, so that it is inlined into its callers' statements
        SELECT u.path, u.data, u.kind, coalesce(g.f, '{}'), coalesce(g.m, '{}'), coalesce(g.k, '{}')
          FROM unnest(p_paths, p_data, p_kinds) WITH ORDINALITY AS u(path, data, kind, n)
          LEFT JOIN (SELECT x.doc, array_agg(x.field ORDER BY x.i) AS f, array_agg(x.mode ORDER BY x.i) AS m,
                            array_agg(x.key ORDER BY x.i) AS k
                       FROM unnest(p_docs, p_fields, p_modes, p_keys) WITH ORDINALITY AS x(doc, field, mode, key, i)
                      GROUP BY x.doc) g ON g.doc = u.n
    $fn$;
    REVOKE ALL ON FUNCTION orvane.written_rows(text[], bytea[], text[], integer[], text[], smallint[], bytea[])
        FROM PUBLIC;

    -- A commit in one call, for those who read the whole clinic as for everyone else: documents deleted, updated
    -- ('u'), inserted ('i') and written whole over whatever is there ('r', keeping its creation time, unless
    -- equal to it), at p_time (the client's reading of the server's time, which the data may hold) or else at the
    -- server's time. With paths to lock (p_lock) or versions read (p_read_paths, p_read_versions), the paths are
    -- locked first, and it writes only while every version read still holds and p_time is the server's own
    -- within a second. Answers one row: ok (1 when written), the server's time, and when nothing was written
    -- the locked documents as they stand (one row each).
    CREATE OR REPLACE FUNCTION orvane.commit_documents(p_project text, p_time bigint, p_lock text[], p_read_paths text[],
                                            p_read_versions bigint[], p_deleted text[], p_paths text[], p_data bytea[],
                                            p_kinds text[], p_docs integer[], p_fields text[], p_modes smallint[],
                                            p_keys bytea[])
        RETURNS TABLE(ok bigint, t bigint, path text, data bytea, create_time bigint, update_time bigint, version bigint)
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    #variable_conflict use_column
    DECLARE
        n bigint;
        now_t bigint;
        written_at bigint;
    BEGIN
        PERFORM orvane.require_client_limits();
        PERFORM orvane.reads_paths(p_project, coalesce(p_lock, '{}') || coalesce(p_deleted, '{}') || coalesce(p_paths, '{}'));
        SELECT nextval('orvane.commit_seq'), (extract(epoch FROM clock_timestamp()) * 1000000)::int8 INTO n, now_t;
        IF cardinality(p_lock) > 0 OR cardinality(p_read_paths) > 0 THEN
            PERFORM 1 FROM orvane.documents d WHERE d.project = p_project AND d.path = ANY (p_lock) ORDER BY d.path
                FOR UPDATE;
            IF abs(now_t - coalesce(p_time, now_t)) > 1000000 OR EXISTS (
                   SELECT 1 FROM unnest(p_read_paths, p_read_versions) AS r(path, version)
                     LEFT JOIN orvane.documents l ON l.project = p_project AND l.path = r.path
                    WHERE coalesce(l.version, 0) <> r.version) THEN
                RETURN QUERY SELECT 0::bigint, now_t, d.path, d.data, d.create_time, d.update_time, d.version
                               FROM (SELECT 1) one
                               LEFT JOIN orvane.documents d ON d.project = p_project AND d.path = ANY (p_lock)
                              ORDER BY d.path;
                RETURN;
            END IF;
        END IF;
        written_at := coalesce(p_time, now_t);
        IF cardinality(p_deleted) > 0 THEN
            DELETE FROM orvane.documents d WHERE d.project = p_project AND d.path = ANY (p_deleted);
        END IF;
        IF 'u' = ANY (p_kinds) THEN
            UPDATE orvane.documents d SET data = w.data, update_time = written_at, version = n, index_fields = w.f,
                   index_modes = w.m, index_keys = w.k
              FROM orvane.written_rows(p_paths, p_data, p_kinds, p_docs, p_fields, p_modes, p_keys) w
             WHERE w.kind = 'u' AND d.project = p_project AND d.path = w.path;
        END IF;
        IF 'i' = ANY (p_kinds) THEN
            INSERT INTO orvane.documents (project, path, data, create_time, update_time, version, index_fields,
                                          index_modes, index_keys)
            SELECT p_project, w.path, w.data, written_at, written_at, n, w.f, w.m, w.k
              FROM orvane.written_rows(p_paths, p_data, p_kinds, p_docs, p_fields, p_modes, p_keys) w
             WHERE w.kind = 'i';
        END IF;
        IF 'r' = ANY (p_kinds) THEN
            INSERT INTO orvane.documents AS d (project, path, data, create_time, update_time, version, index_fields,
                                               index_modes, index_keys)
            SELECT p_project, w.path, w.data, written_at, written_at, n, w.f, w.m, w.k
              FROM orvane.written_rows(p_paths, p_data, p_kinds, p_docs, p_fields, p_modes, p_keys) w
             WHERE w.kind = 'r'
            ON CONFLICT (project, path) DO UPDATE SET data = EXCLUDED.data, update_time = EXCLUDED.update_time,
                   version = EXCLUDED.version, index_fields = EXCLUDED.index_fields,
                   index_modes = EXCLUDED.index_modes, index_keys = EXCLUDED.index_keys
             WHERE d.data IS DISTINCT FROM EXCLUDED.data;
        END IF;
        RETURN QUERY SELECT 1::bigint, now_t, NULL::text, NULL::bytea, NULL::bigint, NULL::bigint, NULL::bigint;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.commit_documents(text, bigint, text[], text[], bigint[], text[], text[], bytea[],
                                                   text[], integer[], text[], smallint[], bytea[]) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.commit_documents(text, bigint, text[], text[], bigint[], text[], text[], bytea[],
                                                      text[], integer[], text[], smallint[], bytea[]) TO orvane_staff;

    CREATE OR REPLACE FUNCTION orvane.read_documents(p_project text, p_paths text[])
        RETURNS TABLE(path text, data bytea, create_time bigint, update_time bigint, version bigint)
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    #variable_conflict use_column
    DECLARE
        c record;
    BEGIN
        IF NOT orvane.limits_hold() THEN
            PERFORM orvane.require_client_limits();
        END IF;
        SELECT * INTO c FROM orvane.caller();
        IF c.project IS DISTINCT FROM p_project OR NOT c.reads_all THEN
            PERFORM orvane.reads_paths(p_project, p_paths);
        END IF;
        RETURN QUERY SELECT d.path,
                            CASE WHEN d.path = 'clinic_settings/admin_bootstrap' AND c.project IS DISTINCT FROM p_project
                                 THEN '\x0100'::bytea ELSE d.data END,
                            d.create_time, d.update_time, d.version FROM orvane.documents d
                      WHERE d.project = p_project AND d.path = ANY (p_paths) ORDER BY d.path;
    END
    $fn$;

    CREATE OR REPLACE FUNCTION orvane.own_account(OUT uid text, OUT email text) RETURNS record
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT uid, email FROM orvane.accounts
         WHERE role_name = orvane.session_account_role() AND orvane.require_client_limits()
    $fn$;

    -- A request is kept at most 3 times an hour per address, 5 times per 10 minutes per connection and 20 times
    -- an hour per caller's network address; never capped per clinic, so that nobody can silence the others.
    -- Answers whether it was kept (alike for an address with or without an account).
    DROP FUNCTION IF EXISTS orvane.request_password_reset(text, text, text);
    CREATE OR REPLACE FUNCTION orvane.request_password_reset(p_project text, p_email text, p_email_key text) RETURNS boolean
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        session_start timestamptz := (SELECT a.backend_start FROM pg_catalog.pg_stat_get_activity(pg_backend_pid()) a);
        caller_at inet := inet_client_addr();
        n integer;
    BEGIN
        PERFORM orvane.require_client_limits();
        IF p_email IS NULL OR p_email_key IS NULL OR octet_length(p_email) > 320 OR octet_length(p_email_key) > 320 THEN
            RAISE EXCEPTION 'an e-mail address is at most 320 bytes' USING ERRCODE = '22023';
        END IF;
        IF NOT EXISTS (SELECT 1 FROM orvane.projects WHERE project = p_project) THEN
            RAISE EXCEPTION 'this database serves no such clinic' USING ERRCODE = '42501';
        END IF;
        -- Rows another session is removing are left to it: nobody waits here for anybody.
        DELETE FROM orvane.password_resets WHERE id IN (
            SELECT id FROM orvane.password_resets WHERE requested_at < now() - interval '7 days'
             LIMIT 100 FOR UPDATE SKIP LOCKED);
        DELETE FROM orvane.password_reset_callers c WHERE (c.pid, c.started) IN (
            SELECT o.pid, o.started FROM orvane.password_reset_callers o WHERE o.first_at < now() - interval '10 minutes'
             LIMIT 100 FOR UPDATE SKIP LOCKED);
        INSERT INTO orvane.password_reset_callers AS c (pid, started, requests) VALUES (pg_backend_pid(), session_start, 1)
            ON CONFLICT (pid, started) DO UPDATE SET requests = c.requests + 1
            RETURNING requests INTO n;
        IF n > 5
           OR (SELECT count(*) FROM orvane.password_resets
                WHERE project = p_project AND email_key = p_email_key AND requested_at > now() - interval '1 hour') >= 3
           OR (caller_at IS NOT NULL AND (SELECT count(*) FROM orvane.password_resets
                WHERE caller = caller_at AND requested_at > now() - interval '1 hour') >= 20) THEN
            RETURN false;
        END IF;
        INSERT INTO orvane.password_resets (project, email, email_key, uid, caller)
            SELECT p_project, p_email, p_email_key,
                   (SELECT uid FROM orvane.accounts WHERE project = p_project AND email_key = p_email_key), caller_at;
        RETURN true;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.request_password_reset(text, text, text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.request_password_reset(text, text, text) TO orvane_guest, orvane_staff;
    CREATE OR REPLACE FUNCTION orvane.query_documents(p_project text, p_scope text, p_group boolean, p_after text, p_descending boolean, p_limit integer)
     RETURNS TABLE(path text, data bytea, create_time bigint, update_time bigint, version bigint)
     LANGUAGE plpgsql
     STABLE SECURITY DEFINER
     SET search_path TO 'pg_catalog', 'pg_temp'
    AS $function$
        #variable_conflict use_column
        DECLARE
            whole text := orvane.read_project();
            keys text[] := orvane.read_keys();
        BEGIN
            PERFORM orvane.require_client_limits();
            PERFORM orvane.reads_scope(p_project, p_scope, p_group);
            IF p_descending THEN
                RETURN QUERY SELECT d.path, d.data, d.create_time, d.update_time, d.version FROM orvane.documents d
                              WHERE d.project = p_project
                                AND (d.parent = p_scope OR (p_group AND d.grp = p_scope AND d.parent <> d.grp))
                                AND (p_after IS NULL OR d.path < p_after)
                                AND (d.project = whole OR d.project || chr(31) || orvane.rule_key(d.path) = ANY (keys))
                              ORDER BY d.path DESC LIMIT p_limit;
            ELSE
                RETURN QUERY SELECT d.path, d.data, d.create_time, d.update_time, d.version FROM orvane.documents d
                              WHERE d.project = p_project
                                AND (d.parent = p_scope OR (p_group AND d.grp = p_scope AND d.parent <> d.grp))
                                AND (p_after IS NULL OR d.path > p_after)
                                AND (d.project = whole OR d.project || chr(31) || orvane.rule_key(d.path) = ANY (keys))
                              ORDER BY d.path LIMIT p_limit;
            END IF;
        END
        $function$
    
    ;
    CREATE OR REPLACE FUNCTION orvane.listen_changes(p_project text)
     RETURNS boolean
     LANGUAGE plpgsql
     SECURITY DEFINER
     SET search_path TO 'pg_catalog', 'pg_temp'
    AS $function$
        DECLARE
            c record;
        BEGIN
            PERFORM orvane.require_client_limits();
            IF p_project IS NULL THEN
                RETURN false;
            END IF;
            SELECT * INTO c FROM orvane.caller();
            IF c.project IS DISTINCT FROM p_project THEN
                IF NOT (EXISTS (SELECT 1 FROM pg_catalog.pg_database d WHERE d.datname = current_database()
                                   AND pg_catalog.pg_has_role(session_user, d.datdba, 'MEMBER'))
                        AND EXISTS (SELECT 1 FROM orvane.projects WHERE project = p_project)) THEN
                    RETURN false;
                END IF;
                c.reads_all := true; -- the database's owner
            END IF;
            EXECUTE format('LISTEN %I', orvane.change_channel(p_project, CASE WHEN c.reads_all THEN '*' ELSE c.role END));
            RETURN true;
        END
        $function$
    
    ;
    CREATE OR REPLACE FUNCTION orvane.apply_once(p_project text, p_write_id text, p_sent_after bigint)
     RETURNS void
     LANGUAGE plpgsql
     SECURITY DEFINER
     SET search_path TO 'pg_catalog', 'pg_temp'
    AS $function$
        DECLARE
            cut timestamptz;
        BEGIN
            PERFORM orvane.require_client_limits();
            IF NOT EXISTS (SELECT 1 FROM orvane.accounts
                            WHERE role_name = orvane.session_account_role() AND project = p_project) THEN
                RAISE EXCEPTION 'this account may not write the clinic''s documents' USING ERRCODE = '42501';
            END IF;
            IF p_write_id IS NULL OR length(p_write_id) NOT BETWEEN 16 AND 80 THEN
                RAISE EXCEPTION 'a write id is required' USING ERRCODE = '22023';
            END IF;
            INSERT INTO orvane.applied_writes (project, write_id) VALUES (p_project, p_write_id) ON CONFLICT DO NOTHING;
            IF NOT FOUND THEN
                RAISE EXCEPTION 'write % was applied before', p_write_id USING ERRCODE = 'OV009';
            END IF;
            IF p_sent_after IS NOT NULL
               AND to_timestamp(p_sent_after / 1000000.0) < (SELECT before FROM orvane.applied_writes_forgotten) THEN
                RAISE EXCEPTION 'write % was kept longer than the server remembers applied writes', p_write_id
                    USING ERRCODE = 'OV010';
            END IF;
            IF random() < 0.001 THEN
                cut := now() - interval '30 days';
                UPDATE orvane.applied_writes_forgotten SET before = greatest(before, cut);
                DELETE FROM orvane.applied_writes WHERE applied_at < cut;
            END IF;
        END
        $function$
    
    ;
    CREATE OR REPLACE FUNCTION orvane.notice_carries(p_project text)
     RETURNS TABLE(rule_key text, changes boolean, removals boolean)
     LANGUAGE plpgsql
     STABLE SECURITY DEFINER
     SET search_path TO 'pg_catalog', 'pg_temp'
    AS $function$
        DECLARE
            c record;
        BEGIN
            PERFORM orvane.require_client_limits();
            SELECT * INTO c FROM orvane.caller();
            IF c.project IS DISTINCT FROM p_project THEN
                c.reads_all := true;
            END IF;
            RETURN QUERY SELECT * FROM orvane.audience_carries(CASE WHEN c.reads_all THEN '*' ELSE c.role END);
        END
        $function$
    
    ;

    -- The time-outs' check in one expression, with the limits written into it whenever they change: it is
    -- inlined into each statement that asks (a read of one document asks once), where reading the limits'
    -- table and parsing each setting cost a sixth of a point read.
    CREATE OR REPLACE FUNCTION orvane.write_limits_check() RETURNS trigger
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    DECLARE
        l orvane.client_limits;
    BEGIN
        SELECT * INTO l FROM orvane.client_limits;
        EXECUTE format($f$CREATE OR REPLACE FUNCTION orvane.limits_hold() RETURNS boolean LANGUAGE sql STABLE AS $b$
            SELECT current_setting('statement_timeout')::interval BETWEEN interval '1 ms' AND interval '%s ms'
               AND current_setting('lock_timeout')::interval BETWEEN interval '1 ms' AND interval '%s ms'
               AND current_setting('idle_in_transaction_session_timeout')::interval
                   BETWEEN interval '1 ms' AND interval '%s ms'
        $b$$f$, greatest(l.statement_ms, 60000), greatest(l.lock_ms, 10000), greatest(l.idle_ms, 30000));
        EXECUTE 'REVOKE ALL ON FUNCTION orvane.limits_hold() FROM PUBLIC';
        RETURN NULL;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.write_limits_check() FROM PUBLIC;
    DROP TRIGGER IF EXISTS client_limits_check ON orvane.client_limits;
    CREATE TRIGGER client_limits_check AFTER INSERT OR UPDATE ON orvane.client_limits
        FOR EACH STATEMENT EXECUTE FUNCTION orvane.write_limits_check();
    UPDATE orvane.client_limits SET statement_ms = statement_ms;

    CREATE OR REPLACE FUNCTION orvane.require_client_limits() RETURNS boolean
        LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
    BEGIN
        IF orvane.limits_hold() THEN
            RETURN true;
        END IF;
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_database d WHERE d.datname = current_database()
                      AND pg_catalog.pg_has_role(session_user, d.datdba, 'MEMBER')) THEN
            RETURN true;
        END IF;
        RAISE EXCEPTION 'this session''s time-outs are longer than its account''s' USING ERRCODE = '42501';
    END
    $fn$;

    UPDATE orvane.schema_version SET version = 24;
END
$migrate$;

-- Version 25: an administrator set up under the address of a restored administrator's staff record takes that
-- record as her own: her account, with its sign-in roles and identity tokens, moves to the record's uid, so the
-- record's past work is hers, and the record she was set up with goes. Decided here: only the clinic's
-- administrator, only an administrator's record whose address is her login's own (trimmed, in lower case), only
-- a record without an account. Her account's role is named after her address, so she signs in as before.
DO $migrate$
DECLARE
    r record;
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 25 THEN
        RETURN;
    END IF;

    -- What names an account by its uid follows the account when the uid changes.
    FOR r IN SELECT c.conname, c.conrelid::regclass::text AS tbl, a.attname
               FROM pg_catalog.pg_constraint c
               JOIN pg_catalog.pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = c.conkey[1]
              WHERE c.contype = 'f' AND c.confrelid = 'orvane.accounts'::regclass AND c.confupdtype <> 'c' LOOP
        EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I, ADD CONSTRAINT %I FOREIGN KEY (%I) '
                       'REFERENCES orvane.accounts (uid) ON DELETE CASCADE ON UPDATE CASCADE',
                       r.tbl, r.conname, r.conname, r.attname);
    END LOOP;

    CREATE OR REPLACE FUNCTION orvane.take_staff_record(p_project text, p_uid text) RETURNS text
        LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = 1000 AS $fn$
    DECLARE
        own orvane.accounts;
        rec orvane.documents;
    BEGIN
        PERFORM orvane.require_client_limits();
        IF NOT orvane.staff_is_admin(p_project) THEN
            RAISE EXCEPTION 'only the clinic''s administrator takes a staff record' USING ERRCODE = '42501';
        END IF;
        SELECT * INTO own FROM orvane.accounts WHERE role_name = orvane.session_account_role();
        -- One account moved or made at a time per clinic, on a row no client may lock.
        PERFORM 1 FROM orvane.projects WHERE project = p_project FOR UPDATE;
        SELECT * INTO rec FROM orvane.documents
         WHERE project = p_project AND path = 'users/' || p_uid AND p_uid <> '' AND position('/' IN p_uid) = 0
           FOR UPDATE;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'no staff record of this clinic has this uid' USING ERRCODE = 'OV002';
        END IF;
        IF rec.staff_role IS DISTINCT FROM 'admin'
           OR lower(btrim(orvane.document_text(rec.data, 'email'))) IS DISTINCT FROM own.email_key THEN
            RAISE EXCEPTION 'only an administrator''s record kept under the caller''s own address is hers to take'
                USING ERRCODE = 'OV011';
        END IF;
        IF p_uid = own.uid OR EXISTS (SELECT 1 FROM orvane.accounts WHERE uid = p_uid) THEN
            RAISE EXCEPTION 'this uid already has an account' USING ERRCODE = 'OV004';
        END IF;
        UPDATE orvane.accounts SET uid = p_uid WHERE uid = own.uid;
        UPDATE orvane.password_resets SET uid = p_uid WHERE uid = own.uid;
        PERFORM orvane.keep_login(p_uid, false);
        PERFORM orvane.keep_reading(p_uid);
        -- Her set-up record names nobody's account any more.
        DELETE FROM orvane.documents WHERE project = p_project AND path = 'users/' || own.uid;
        RETURN own.uid;
    END
    $fn$;
    REVOKE ALL ON FUNCTION orvane.take_staff_record(text, text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.take_staff_record(text, text) TO orvane_staff;

    UPDATE orvane.schema_version SET version = 25;
END
$migrate$;

-- Version 26: an account's role is one of the few of its share, which accounts of other clinics share too; a
-- password that opens a role of another clinic of this database (the same password) led the sign-in to that
-- clinic's account. The account a role signs in to is now asked for by clinic.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 26 THEN
        RETURN;
    END IF;

    CREATE OR REPLACE FUNCTION orvane.own_account(p_project text, OUT uid text, OUT email text) RETURNS record
        LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
        SELECT uid, email FROM orvane.accounts
         WHERE role_name = orvane.session_account_role() AND project = p_project AND orvane.require_client_limits()
    $fn$;
    REVOKE ALL ON FUNCTION orvane.own_account(text) FROM PUBLIC;
    GRANT EXECUTE ON FUNCTION orvane.own_account(text) TO orvane_guest, orvane_staff;

    UPDATE orvane.schema_version SET version = 26;
END
$migrate$;

-- Any role may take any advisory lock and hold it for as long as its session lasts: in the clinic's database
-- they are the owner's (nothing of the clinic takes one). Only a superuser owns them; set up by another
-- administrator, they stay open to every role, which holds up nothing of the clinic's.
DO $revoke$
DECLARE
    o record;
BEGIN
    FOR o IN SELECT p.oid::regprocedure::text AS name FROM pg_catalog.pg_proc p
              WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname LIKE 'pg\_%advisory\_%' LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', o.name);
    END LOOP;
EXCEPTION WHEN insufficient_privilege THEN
    RAISE WARNING 'advisory locks stay open to every role: only a superuser may close them';
END
$revoke$;

-- The statistics and activity views of this database (and the functions under them) are the owner's: they
-- tell anyone who may connect how many rows each table holds and who is signed in. So is the list of the
-- server's databases, whose names carry other clinics' project ids. Only a superuser owns them; set up by
-- another administrator, the database keeps PostgreSQL's defaults and says so.
DO $revoke$
DECLARE
    o record;
    schema_owner regrole := (SELECT nspowner::regrole FROM pg_catalog.pg_namespace WHERE nspname = 'orvane');
BEGIN
    REVOKE SELECT ON pg_catalog.pg_database FROM PUBLIC;
    -- The functions that look up this database's owner run as the schema's owner.
    IF NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE oid = schema_owner) THEN
        EXECUTE format('GRANT SELECT ON pg_catalog.pg_database TO %s', schema_owner);
    END IF;
    FOR o IN SELECT c.oid::regclass::text AS name FROM pg_catalog.pg_class c
              WHERE c.relnamespace = 'pg_catalog'::regnamespace AND c.relkind = 'v'
                AND (c.relname LIKE 'pg\_stat%' OR c.relname LIKE 'pg\_statio%' OR c.relname = 'pg_locks') LOOP
        EXECUTE format('REVOKE ALL ON %s FROM PUBLIC', o.name);
    END LOOP;
    FOR o IN SELECT p.oid::regprocedure::text AS name FROM pg_catalog.pg_proc p
              WHERE p.pronamespace = 'pg_catalog'::regnamespace
                AND (p.proname LIKE 'pg\_stat\_get\_%' OR p.proname IN ('pg_lock_status', 'pg_blocking_pids',
                                                                         'pg_safe_snapshot_blocking_pids')) LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', o.name);
    END LOOP;
EXCEPTION WHEN insufficient_privilege THEN
    RAISE WARNING 'the statistics views stay open to every role: only a superuser may close them';
END
$revoke$;
-- Version 27: a clinic's first administrator is made through the clinic directory, which reaches the database
-- as its own role, so that a program needs no database login of its own before anyone of the clinic signs in.
-- create_account lets anyone but the clinic's staff make only that first account (while set-up is open).
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 27 THEN
        RETURN;
    END IF;
    GRANT EXECUTE ON FUNCTION orvane.create_account(text, text, text, text) TO orvane_directory;
    UPDATE orvane.schema_version SET version = 27;
END
$migrate$;

-- Version 28: the public has no login on a clinic's database. Every call made before anyone of the clinic signs in
-- goes through the clinic directory, which reaches the database as its own role; the limited role that programs
-- used before sign-in (whose password every program had) signs in to nothing. Programs older than this one still
-- used it, so they are told to update.
DO $migrate$
BEGIN
    IF (SELECT version FROM orvane.schema_version) >= 28 THEN
        RETURN;
    END IF;
    EXECUTE format('ALTER ROLE %I NOLOGIN PASSWORD NULL', orvane.database_role('g'));
    UPDATE orvane.schema_version SET oldest_client = '1.1.0';
    UPDATE orvane.schema_version SET version = 28;
END
$migrate$;

-- Plans are made from statistics: a database set up or upgraded has them from the start.
ANALYZE orvane.documents, orvane.field_index;
COMMIT;
