"""Maintenance figures: /u_zu/get_kpi month by month and by location (odd and
missing dates, the holiday calendar, who sees which location), the temporary
work hours, and /u_zu/export_kpi's workbook with its charts, against a real
database. The expected figures are worked out here from the seeded rows, day
by day, without the service's code."""
import calendar
import datetime
import io
import json
import shutil
import subprocess
import xml.etree.ElementTree as ET
import zipfile
from collections import Counter
from decimal import ROUND_HALF_UP, Decimal
from fractions import Fraction

import openpyxl
import pytest

from helpers.operators import log_in_operator
from helpers.plans import seed_plan
from helpers.server import BACKENDS, running_server
from helpers.tempwork import seed_temp_task

OWN_TEAM = "澄屿维保"
ON_SITE = "现场维保"
APPROVED = "已审核"
NOTHING = {"months": None, "open": None, "temp_work": None}

# day -> 1 (a day off) or 2 (a working day); other days follow the week
HOLIDAYS = {
    20260101: 1,  # a Thursday off, inside K12's span
    20260216: 1,  # K3's receipt day: counting starts the day after, so no effect
    20260218: 1,  # a Wednesday off, inside K3's span
    20260228: 2,  # a Saturday worked, inside K3's and K4's spans
    20260301: 1,  # a Sunday declared off: no change
}

# (location, recv_date, acd, ccd, if_warn)
PLANS = [
    (OWN_TEAM, "2026-01-05", "2026-01-05", "2026-01-10", 0),  # same day: 0 days, on time
    (OWN_TEAM, "2026/1/6", "2026-01-20", "2026-01-15", 0),  # late
    (OWN_TEAM, "2026-02-16", "2026-03-02", "2026-3-2", 0),  # done on the committed day
    (OWN_TEAM, "2026-02-27", "2026/03/03", "", 0),  # no committed date
    (OWN_TEAM, "2026-03-10", "2026-03-05", "2026-03-31", 0),  # done before it was received
    (OWN_TEAM, "", "2026-03-20", "2026-03-25", 0),  # no receipt date
    (OWN_TEAM, "2026-02-30", "", "", 1),  # no such day; open
    (OWN_TEAM, "2026-01-15", "soon", "", 0),  # words for a completion
    (OWN_TEAM, "2026-03-16", "2026-04-01 10:00", "2026-04-10", 0),  # a time of day
    (OWN_TEAM, "2026-03-25", "", "", 1),
    (OWN_TEAM, "2026-04-01", "", "", 2),
    (OWN_TEAM, "2025-12-20", "2026-01-08", "2026-02-30", 0),  # received on a Saturday, before the range
    (OWN_TEAM, "2026-04-28", "2026-05-06", "", 0),  # done after the range
    (OWN_TEAM, "2026/4/3", "2026/4/5", "2026/4/30", 0),  # done on a Sunday: 0 days
    (OWN_TEAM, "2026-3-5", "2026-4-9", "2026-04-08", 0),
    (OWN_TEAM, "2026-01-12 09:00", "2026-02-10", "2026-02-10", 0),
    (OWN_TEAM, "2025-11-03", "2025-12-15", "2025-12-15", 0),  # all before the range
    # eight done in March, one on time: a rate of 0.125 and a mean of 3.625 to round
    *[(ON_SITE, "2026/3/2", f"2026-03-{day:02}", "2026-03-02" if day == 2 else "2026/3/1", 0)
      for day in (2, 3, 4, 5, 6, 9, 10, 12)],
    (ON_SITE, "2026-01-10", "", "", 1),
    ("Z区", "2025-06-10", "", "", 3),  # nothing in the range but its backlog
    ("a区", "2026-04-30", "", "", 0),
    ("a区", "2025-01-01", "2025-02-01", "", 0),
]
LOCATIONS = ["Z区", "a区", OWN_TEAM, ON_SITE]  # byte order


# ---- the figures worked out here -------------------------------------------------------

def read_date(text):
    for form in ("%Y-%m-%d", "%Y/%m/%d"):
        try:
            return datetime.datetime.strptime(text, form).date()
        except ValueError:
            pass
    return None


def is_working(day):
    kind = HOLIDAYS.get(day.year * 10000 + day.month * 100 + day.day)
    return kind == 2 or (kind != 1 and day.weekday() < 5)


def working_days(received, done):
    """Working days after the receipt day up to and including the completion day."""
    count, day = 0, received
    while day < done:
        day += datetime.timedelta(days=1)
        count += is_working(day)
    return count


def months_of(first, last):
    year, month = map(int, first.split("-"))
    months = []
    while f"{year:04}-{month:02}" <= last:
        months.append(f"{year:04}-{month:02}")
        year, month = (year + 1, 1) if month == 12 else (year, month + 1)
    return months


def two_decimals(value):
    """An exact fraction rounded half away from zero, or None."""
    if value is None:
        return None
    exact = Decimal(value.numerator) / Decimal(value.denominator)
    return float(exact.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP))


def month_figures(plans, month):
    year, number = map(int, month.split("-"))
    first = datetime.date(year, number, 1)
    last = datetime.date(year, number, calendar.monthrange(year, number)[1])
    received = completed = on_time = backlog = 0
    undated = {"recv_date": 0, "acd": 0, "ccd": 0, "acd_before_recv": 0}
    leads = []
    for _, recv_text, acd_text, ccd_text, _ in plans:
        recv, acd, ccd = read_date(recv_text), read_date(acd_text), read_date(ccd_text)
        undated["recv_date"] += recv is None
        undated["acd"] += acd is None and acd_text != ""
        received += recv is not None and first <= recv <= last
        backlog += recv is not None and recv <= last and (acd_text == "" or (acd is not None and acd > last))
        if acd is None or not first <= acd <= last:
            continue
        completed += 1
        if ccd is None:
            undated["ccd"] += 1
        elif acd <= ccd:
            on_time += 1
        if recv is not None and acd < recv:
            undated["acd_before_recv"] += 1
        elif recv is not None:
            leads.append(working_days(recv, acd))
    leads.sort()
    n = len(leads)
    middle = None if not n else Fraction(leads[n // 2] + leads[(n - 1) // 2], 2)
    return {"month": month, "received": received, "completed": completed, "on_time": on_time,
            "on_time_rate": two_decimals(Fraction(on_time, completed) if completed else None),
            "lead_days_mean": two_decimals(Fraction(sum(leads), n) if n else None),
            "lead_days_p50": two_decimals(middle),
            "lead_days_p90": leads[-(-9 * n // 10) - 1] if n else None,
            "backlog_end": backlog, "undated": undated}


def expected_reply(locations, first, last):
    """The reply for the plans of `locations` (None: all of them)."""
    seen = [p for p in PLANS if locations is None or p[0] in locations]
    shown = sorted({p[0] for p in seen}, key=str.encode)
    months = [{**month_figures([p for p in seen if p[0] == location], month), "location": location}
              for month in months_of(first, last) for location in shown]
    open_rows = []
    for location in shown:
        warn = Counter(str(p[4]) for p in seen if p[0] == location and p[2] == "")
        open_rows.append({"location": location, "open": sum(warn.values()), "warn": dict(warn)})
    return {"months": months, "open": open_rows, "temp_work": []}


def live(srv, ops, who):
    """Keeps `who`'s session alive, or logs in again when it lapsed: the cases
    share one service, and an instrumented build can outlast a session's window
    between them."""
    op = ops[who]
    if srv.call("/u_zu/refreshUser", {"username": op["opuser"], "uuid": op["opuser_uuid"]})["r"] != 0:
        reply = srv.login(op["opuser"], "pw-" + op["opuser"])
        assert reply["r"] == 0, reply
        ops[who] = {"opuser": op["opuser"], "opuser_uuid": reply["uuid"]}
    return ops[who]


def kpi(srv, op, first, last, location=""):
    return srv.call("/u_zu/get_kpi", {**op, "from": first, "to": last, "location": location})


# ---- a service with the plans above, shared by the cases -----------------------------------

@pytest.fixture(scope="module", params=BACKENDS)
def figures_server(request, tmp_path_factory):
    with running_server(tmp_path_factory, request.param) as srv:
        for day, kind in HOLIDAYS.items():
            srv.db.execute("INSERT INTO holiday (day, type) VALUES (?, ?)", (day, kind))
        for number, (location, recv, acd, ccd, warn) in enumerate(PLANS, 1):
            seed_plan(srv.db, {"repair_id": f"K{number}", "recv_date": recv, "acd": acd, "ccd": ccd},
                      location=location, if_warn=warn)
        yield srv, {
            "admin": log_in_operator(srv, "管理者", "管理员", 1),
            "repairer": log_in_operator(srv, "维修者", "维修工", 3),
            "on site": log_in_operator(srv, "现场员", location=ON_SITE),
            "newcomer": log_in_operator(srv, "新人"),
            "guest": log_in_operator(srv, "访客", "访客", 4, location="a区"),
        }


@pytest.mark.parametrize("first, last", [
    ("2026-01", "2026-04"),
    ("2026-03", "2026-03"),
    ("2025-11", "2026-02"),
    ("2024-01", "2026-12"),  # 36 months, the most
])
def test_monthly_figures_by_location(figures_server, first, last):
    srv, ops = figures_server
    live(srv, ops, "admin")
    reply = kpi(srv, ops["admin"], first, last)
    assert reply == expected_reply(None, first, last)
    assert len(reply["months"]) == len(months_of(first, last)) * len(LOCATIONS)


def test_figures_worked_by_hand(figures_server):
    """A few rows counted on paper, so the figures above don't rest on this file's reckoning alone."""
    srv, ops = figures_server
    live(srv, ops, "admin")
    rows = {(r["location"], r["month"]): r for r in kpi(srv, ops["admin"], "2026-01", "2026-04")["months"]}
    # K1 0 days; K2 Jan 7-9, 12-16, 19-20: 10; K12 Dec 22-26, 29-31, Jan 2, 5-8 (Jan 1 off): 13
    january = rows[OWN_TEAM, "2026-01"]
    assert (january["completed"], january["on_time"], january["on_time_rate"]) == (3, 1, 0.33)
    assert (january["lead_days_mean"], january["lead_days_p50"], january["lead_days_p90"]) == (7.67, 10, 13)
    assert january["undated"] == {"recv_date": 3, "acd": 2, "ccd": 1, "acd_before_recv": 0}
    # K3 Feb 17, 19-20, 23-27, 28 (worked), Mar 2: 10; K4 Feb 28, Mar 2-3: 3
    march = rows[OWN_TEAM, "2026-03"]
    assert (march["lead_days_mean"], march["lead_days_p50"], march["lead_days_p90"]) == (6.5, 6.5, 10)
    assert march["undated"] == {"recv_date": 3, "acd": 2, "ccd": 1, "acd_before_recv": 1}
    assert (march["completed"], march["on_time"], march["backlog_end"]) == (4, 3, 2)
    # lead days 0 1 2 3 4 5 6 8: mean 3.625, rate 1/8; halves go away from zero
    on_site = rows[ON_SITE, "2026-03"]
    assert (on_site["on_time_rate"], on_site["lead_days_mean"], on_site["lead_days_p50"],
            on_site["lead_days_p90"]) == (0.13, 3.63, 3.5, 8)
    assert rows["Z区", "2026-02"]["backlog_end"] == 1 and rows["Z区", "2026-02"]["completed"] == 0
    assert rows["Z区", "2026-02"]["lead_days_p50"] is None and rows["Z区", "2026-02"]["on_time_rate"] is None


# operator, location asked for, locations shown
VIEWS = [
    ("admin", "", LOCATIONS),
    ("admin", ON_SITE, [ON_SITE]),
    ("admin", "现场", []),  # exact names only
    ("repairer", "", LOCATIONS),
    ("repairer", "Z区", ["Z区"]),
    ("on site", "", [ON_SITE]),
    ("on site", OWN_TEAM, [ON_SITE]),
    ("newcomer", ON_SITE, [OWN_TEAM]),  # no location of their own: the home team
    ("guest", "", ["a区"]),
]


@pytest.mark.parametrize("who, location, shown", VIEWS)
def test_who_sees_which_locations(figures_server, who, location, shown):
    srv, ops = figures_server
    live(srv, ops, who)
    reply = kpi(srv, ops[who], "2026-02", "2026-04", location)
    assert [r["location"] for r in reply["open"]] == shown
    assert sorted({r["location"] for r in reply["months"]}) == sorted(shown)
    assert reply == expected_reply(shown, "2026-02", "2026-04")


@pytest.mark.parametrize("first, last", [
    ("2026-13", "2026-04"), ("2026-01", "2026-13"), ("2026-00", "2026-04"), ("2026-1", "2026-04"),
    ("26-01", "26-04"), ("2026/01", "2026/04"), ("", "2026-04"), ("2026-01", ""),
    ("2026-04", "2026-03"),  # to before from
    ("2024-01", "2027-01"),  # 37 months
])
def test_a_bad_range_gets_nothing(figures_server, first, last):
    srv, ops = figures_server
    live(srv, ops, "admin")
    body = {**ops["admin"], "from": first, "to": last, "location": ""}
    assert srv.call("/u_zu/get_kpi", body) == NOTHING
    assert srv.request("/u_zu/export_kpi", json.dumps(body).encode())[::2] == (200, b"")


@pytest.mark.parametrize("session", [{"opuser_uuid": "not-the-session"}, {"opuser": "无此人"}])
def test_a_refused_operator_gets_nothing(figures_server, session):
    srv, ops = figures_server
    body = {**ops["admin"], **session, "from": "2026-01", "to": "2026-04", "location": ""}
    assert srv.call("/u_zu/get_kpi", body) == NOTHING
    assert srv.request("/u_zu/export_kpi", json.dumps(body, ensure_ascii=False).encode())[::2] == (200, b"")


# ---- temporary work ----------------------------------------------------------------------

def line(id, user, hours, times):
    return {"id": id, "produce_plan": f"工序{id}", "produce_plan_use_t": hours, "produce_user": user,
            "times": times}


def test_temporary_work_hours_by_month_and_worker(server):
    seed = lambda task, rt, acd, state=APPROVED, **fields: seed_temp_task(server, task, state=state, acd=acd,
                                                                          rt=rt, **fields)
    # the repairer and hours of return-to-stock work, and the lines of day work, count for nothing
    seed("T1", "退库", "2026-02-10", repairer="己", work_h="8", plan_data=[
        line(1, "甲", "1.5", 2), line(2, "乙", "0.125", 1), line(3, "甲", "abc", 3), line(4, "amy", "1", 1)])
    seed("T2", "天工", "2026/2/20", repairer="乙", work_h="2", plan_data=[line(1, "戊", "9", 1)])
    seed("T3", "天工", "2026-02-28", repairer="Bob", work_h="4")
    seed("T4", "天工", "2026-3-5", repairer="丁", work_h="7.5")
    seed("T5", "退库", "2026-4-30", plan_data=[line(1, "乙", "0.5", 3)])
    seed("T6", "退库", "2026-02-11", state="", plan_data=[line(1, "甲", "100", 1)])  # not approved
    seed("T7", "退库", "2025-12-31", plan_data=[line(1, "甲", "100", 1)])  # before the range
    seed("T8", "其他", "2026-02-10", repairer="甲", work_h="100", plan_data=[line(1, "甲", "100", 1)])
    seed("T9", "天工", "", repairer="庚", work_h="3")
    seed("T10", "退库", "2026-02-30", plan_data=[line(1, "甲", "1", 2)])
    undated = [{"month": "", "worker": "庚", "hours": 3, "fee": 75},
               {"month": "", "worker": "甲", "hours": 2, "fee": 50}]
    dated = [{"month": "2026-02", "worker": "Bob", "hours": 4, "fee": 100},
             {"month": "2026-02", "worker": "amy", "hours": 1, "fee": 25},
             {"month": "2026-02", "worker": "乙", "hours": 2.13, "fee": 53.13},  # 2.125 h, 53.125
             {"month": "2026-02", "worker": "甲", "hours": 3, "fee": 75},
             {"month": "2026-03", "worker": "丁", "hours": 7.5, "fee": 187.5},
             {"month": "2026-04", "worker": "乙", "hours": 1.5, "fee": 37.5}]
    op = log_in_operator(server)
    assert kpi(server, op, "2026-01", "2026-04") == {"months": [], "open": [], "temp_work": undated + dated}
    assert kpi(server, op, "2026-03", "2026-03")["temp_work"] == undated + dated[4:5]
    assert kpi(server, op, "2027-01", "2027-02")["temp_work"] == undated


# ---- the workbook ----------------------------------------------------------------------

HEADINGS = ("维保位置", "月份", "接收", "完成", "按期完成", "按期完成率", "平均周期", "周期中位数", "周期90分位", "月末积压",
            "缺日期")
CHART = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"


def sheet_row(location, row):
    return (location, row["month"], row["received"], row["completed"], row["on_time"], row["on_time_rate"],
            row["lead_days_mean"], row["lead_days_p50"], row["lead_days_p90"], row["backlog_end"],
            sum(row["undated"].values()))


def exported_bytes(srv, op, first, last):
    file_id = srv.call("/u_zu/export_kpi", {**op, "from": first, "to": last, "location": ""})["fileId"]
    status, _, body = srv.request(f"/u_zu/download_file?id={file_id}", method="GET")
    assert status == 200 and body[:2] == b"PK", body[:100]
    return body


def chart_parts(body):
    """Each chart's kind ("line" or "column") and its series' (categories, values) references."""
    charts = []
    with zipfile.ZipFile(io.BytesIO(body)) as book:
        names = sorted(n for n in book.namelist() if n.startswith("xl/charts/chart"))
        assert names == [f"xl/charts/chart{n}.xml" for n in (1, 2, 3, 4)]
        for name in names:
            plot = ET.fromstring(book.read(name)).find(f"{CHART}chart/{CHART}plotArea")
            (kind,) = [child for child in plot if child.tag in (f"{CHART}lineChart", f"{CHART}barChart")]
            if kind.tag == f"{CHART}barChart":
                assert kind.find(f"{CHART}barDir").get("val") == "col", name
            ref = lambda series, part: series.find(f"{CHART}{part}//{CHART}f").text.replace("'", "")
            charts.append(("line" if kind.tag == f"{CHART}lineChart" else "column",
                           [(ref(s, "cat"), ref(s, "val")) for s in kind.findall(f"{CHART}ser")]))
    return charts


def test_the_workbook_holds_the_figures_and_charts_over_them(figures_server):
    srv, ops = figures_server
    live(srv, ops, "admin")
    first, last = "2026-01", "2026-04"
    months = months_of(first, last)
    reply = kpi(srv, ops["admin"], first, last)
    body = exported_bytes(srv, ops["admin"], first, last)
    book = openpyxl.load_workbook(io.BytesIO(body))
    assert book.sheetnames == ["sheet1", "sheet2"]
    sheet = book["sheet1"]

    everywhere = [sheet_row("全部", month_figures(PLANS, month)) for month in months]
    by_location = [sheet_row(r["location"], r) for location in LOCATIONS for r in reply["months"]
                   if r["location"] == location]
    assert list(sheet.iter_rows(values_only=True)) == [HEADINGS] + everywhere + by_location
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            assert cell.data_type == ("s" if cell.column <= 2 or cell.row == 1 else "n"), cell.coordinate
            assert (cell.font.name, cell.font.sz) == ("宋体", 11), cell.coordinate
            assert (cell.alignment.horizontal, cell.alignment.vertical) == ("center", "center"), cell.coordinate

    def cells(column, block):  # block 0 is all locations together
        top = 2 + block * len(months)
        return f"sheet1!${column}${top}:${column}${top + len(months) - 1}"
    blocks = range(1, len(LOCATIONS) + 1)
    charts = chart_parts(body)
    assert charts[0] == ("line", [(cells("B", b), cells("F", b)) for b in blocks])
    assert [(kind, [values for _, values in series]) for kind, series in charts[1:]] == [
        ("column", [cells("C", 0), cells("D", 0)]),
        ("column", [cells("J", b) for b in blocks]),
        ("line", [cells("H", 0), cells("I", 0)])]
    assert len(book["sheet2"]._charts) == 4
    # The charts carry their values beside the references: readers that don't
    # recalculate (LibreOffice) show them.
    with zipfile.ZipFile(io.BytesIO(body)) as parts:
        chart = ET.fromstring(parts.read("xl/charts/chart2.xml"))
    received = chart.find(f".//{CHART}ser/{CHART}val//{CHART}numCache")
    assert [float(p.find(f"{CHART}v").text) for p in received.findall(f"{CHART}pt")] == [r[2] for r in everywhere]


def test_the_workbook_renders(figures_server, tmp_path):
    office = shutil.which("soffice")
    if not office:
        pytest.skip("LibreOffice is not installed")
    srv, ops = figures_server
    live(srv, ops, "admin")
    workbook = tmp_path / "kpi.xlsx"
    workbook.write_bytes(exported_bytes(srv, ops["admin"], "2026-01", "2026-04"))
    subprocess.run([office, f"-env:UserInstallation=file://{tmp_path}/profile", "--headless", "--convert-to", "pdf",
                    "--outdir", str(tmp_path), str(workbook)], check=True, capture_output=True, timeout=180)
    assert (tmp_path / "kpi.pdf").stat().st_size > 0
