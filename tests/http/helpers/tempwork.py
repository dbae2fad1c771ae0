"""Temporary work tasks: as a client sends them, imported, stored directly and
read back."""
import json


def temp_task(return_task, **fields):
    """A temporary work task as a client sends it (a return-to-stock task unless told)."""
    record = {"return_task": return_task, "head": "负责人甲", "p_id": "P-1", "p_name": "泵",
              "p_serial": "S-1", "repairer": "", "rt": "退库"}
    record.update(fields)
    return record


def import_temp_tasks(srv, op, tasks):
    return srv.call("/u_zu/import_zu_temp_plan", {**op, "plan": tasks})


def temp_task_rows(srv, where="1 = 1", params=()):
    """Rows of zu_temp_plan as dicts, `data` decoded into "record", by ID."""
    names = ("id", "return_task", "head", "p_id", "p_name", "p_serial", "repairer", "rt", "if_do", "state",
             "if_e1", "acd", "data")
    rows = srv.db.rows(f'SELECT "ID", {", ".join(names[1:])} FROM zu_temp_plan WHERE {where} ORDER BY "ID"', params)
    result = [dict(zip(names, row)) for row in rows]
    for row in result:
        row["record"] = json.loads(row["data"]) if row["data"] else None
    return result


def seed_temp_task(srv, return_task, if_do=0, state="", if_e1=0, acd=None, data=None, **fields):
    """Stores a task directly: its record in `data` (or the given text) and the
    columns the filters use; returns its ID."""
    record = temp_task(return_task, **fields)
    record.update({"if_do": if_do, "state": state or "", "if_e1": bool(if_e1), "acd": acd or ""})
    srv.db.execute("INSERT INTO zu_temp_plan (return_task, head, p_id, p_name, p_serial, repairer, rt, if_do, "
                   "state, if_e1, acd, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   (return_task, record["head"], record["p_id"], record["p_name"], record["p_serial"],
                    record["repairer"], record["rt"], if_do, state, if_e1, acd,
                    json.dumps(record, ensure_ascii=False) if data is None else data))
    return srv.db.rows('SELECT MAX("ID") FROM zu_temp_plan')[0][0]
