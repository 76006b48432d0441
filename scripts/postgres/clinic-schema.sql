-- The clinic database: documents, their field index and the change notifications listeners follow.
-- Every statement can run again on a database that already has it; schema_version tells later
-- migrations where a database stands.
\set ON_ERROR_STOP on
SET client_min_messages = warning;

BEGIN;
SELECT pg_advisory_xact_lock(741852963);

CREATE SCHEMA IF NOT EXISTS orvane;

CREATE TABLE IF NOT EXISTS orvane.schema_version (
    version integer NOT NULL
);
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

COMMIT;
