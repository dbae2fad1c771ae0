"""Repair plans and their process rows seeded row by row (plan views and review)."""
import json


def seed_plan(db, record, **columns):
    """Inserts a zu_plan row whose `data` is the record's JSON (or the text given as
    `data`, None for NULL); each mirrored column takes the same-named field of the
    record unless given. location defaults to the own team, if_warn to 0, state and
    produce_user to NULL. Returns the row's ID."""
    mirrored = ("repair_id", "p_id", "p_name", "if_repair", "rs", "repairer", "regional_head", "ms",
                "customer", "ccd", "station", "mcn", "acd")
    values = {name: record.get(name, "") for name in mirrored}
    values.update(location="澄屿维保", if_warn=0, state=None, produce_user=None)
    values["data"] = json.dumps(record, ensure_ascii=False)
    values.update(columns)
    names = list(values)
    db.execute(f'INSERT INTO zu_plan ({", ".join(names)}) VALUES ({", ".join("?" for _ in names)})',
               tuple(values[name] for name in names))
    return db.rows('SELECT MAX("ID") FROM zu_plan')[0][0]


def seed_process_row(db, repair_id, serial_id, state="", produce_user=""):
    """Inserts a processes row and returns its ID."""
    db.execute("INSERT INTO processes (repair_id, p_id, p_serial, rp, serial_id, produce_plan, produce_plan_use_t, "
               "produce_user, p_actual_finished_t, state, times) VALUES (?, '', '', '', ?, '', '1', ?, '', ?, 1)",
               (repair_id, serial_id, produce_user, state))
    return db.rows('SELECT MAX("ID") FROM processes')[0][0]


# ---- records written by concurrent writers --------------------------------------

def lines(token, count, user):
    """`count` process lines whose names all carry the writer's `token`."""
    return [{"id": j, "produce_plan": f"{token}-{j}", "produce_plan_use_t": "1", "produce_user": user,
             "p_actual_finished_t": "", "state": "", "times": 1} for j in range(1, count + 1)]


def lines_token(record):
    """The one writer whose lines a stored record holds; two mixed fail."""
    names = {line["produce_plan"].rsplit("-", 1)[0] for line in record["plan_data"] or []}
    assert len(names) == 1, ("lines of two writes mixed", names)
    return names.pop()
