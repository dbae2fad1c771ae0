"""Seeded data for the benchmarks: users, products, standard processes, repair
states, a year of calendar rows, repair plans with their process lines and
temporary work tasks, written straight into the service's tables.

The same seed and the same day give the same rows. Dates are spread around
the day of the run so that the overdue rules meet plans in every state.

Used as a module by bench.py; as a command:
  gen_data.py sqlite FILE [--plans N] [--temp N] [--seed S]
"""
import argparse
import datetime
import json
import os
import random
import sqlite3
import sys

BENCH_PASSWORD = "bench-口令-2024"

OWN_TEAM = "澄屿维保"
ON_SITE = "现场维保"

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤"
GIVEN = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂英华飞鹏辉宇浩凯健俊帆帅旭晨阳建国志红梅海波斌宁博文雪琳欣怡子轩梓涵一诺"
CITIES = ["苏州", "无锡", "常州", "南通", "宁波", "温州", "嘉兴", "合肥", "芜湖", "青岛", "烟台", "潍坊",
          "东莞", "佛山", "中山", "厦门", "泉州", "武汉", "长沙", "成都", "重庆", "西安", "天津", "沈阳"]
COMPANY_WORDS = ["精工", "恒力", "华达", "宏远", "鑫源", "瑞丰", "永盛", "天成", "博创", "中科", "新锐", "金桥",
                 "海川", "联合", "同辉", "汇通", "德信", "长风", "明阳", "启航"]
COMPANY_KINDS = ["机械有限公司", "自动化设备有限公司", "精密制造有限公司", "电子科技有限公司", "数控机床厂",
                 "重工股份有限公司", "汽车零部件有限公司", "包装机械有限公司"]
PRODUCT_HEADS = ["伺服", "主轴", "变频", "液压", "数控", "步进", "直线", "交流", "工业", "智能"]
PRODUCT_TAILS = ["驱动器", "电机", "控制板", "电源模块", "编码器", "泵站", "触摸屏", "控制器", "放大器", "主板"]
PROCESS_NAMES = ["拆机检查", "清洁除尘", "更换电容", "焊接修复", "程序烧录", "通电测试", "老化试验",
                 "整机装配", "外观修复", "更换轴承", "绕组重绕", "参数校准", "更换风扇", "包装发货"]
REPAIR_STATES = ["待检测", "待报价", "已报价", "确认维修", "维修中", "等待物料", "维修完成", "客户取消"]
MATERIAL = ["无", "缺电容", "缺功率模块", "缺编码器", "缺轴承", "物料已到", "等待采购", "缺主控芯片"]
PLAN_TEXT = ["更换功率模块并做满载老化测试", "清洁散热器，更换老化电容，重新标定参数",
             "重绕定子绕组，更换前后轴承，动平衡校正", "更换损坏的驱动芯片，刷写最新固件",
             "修复主板烧蚀线路，更换保险管与压敏电阻", "更换编码器并重新寻零，整机联调",
             "检查液压阀组，更换密封件，压力测试合格后出厂"]
WORK_TEXT = ["现场协助客户排查设备报警", "返厂设备拆包检验并登记", "整理维修备件库存",
             "协助调试新上线产线", "培训客户操作人员", "旧件拆解回收"]
INSPECTION = ["上电无显示，电源部分损坏", "运行中过流报警，功率管击穿", "编码器信号丢失",
              "轴承异响，绕组绝缘偏低", "通讯中断，接口芯片损坏", "外观完好，功能正常"]
STATIONS = ["一号站", "二号站", "三号站", "华东站", "华南站", "西南站"]
TEMP_TYPES = ["退库", "退库", "天工", "天工", "返修", "检测"]


def person(rng):
    return rng.choice(SURNAMES) + "".join(rng.choice(GIVEN) for _ in range(rng.choice((1, 2))))


def distinct_people(rng, count):
    seen = []
    while len(seen) < count:
        name = person(rng)
        if name not in seen:
            seen.append(name)
    return seen


def slash(day):
    return day.strftime("%Y/%m/%d")


def dash(day):
    return day.strftime("%Y-%m-%d")


class World:
    """The fixed cast every record draws from."""

    def __init__(self, seed, today):
        rng = random.Random(seed)
        self.today = today
        self.repairers = distinct_people(rng, 40)
        self.heads = distinct_people(rng, 15)
        self.customers = [rng.choice(CITIES) + rng.choice(COMPANY_WORDS) + rng.choice(COMPANY_KINDS)
                          for _ in range(500)]
        self.products = []
        for i in range(300):
            p_id = f"{rng.randint(1000, 9999)}-{rng.randint(100, 999)}-{i:04d}"
            p_name = rng.choice(PRODUCT_HEADS) + rng.choice(PRODUCT_TAILS) + f" {rng.choice('ABCDEFGHK')}{rng.randint(10, 990)}"
            processes = [(name, f"{rng.choice((0.5, 1, 1.5, 2, 2.5, 3, 4))}")
                         for name in rng.sample(PROCESS_NAMES, rng.randint(5, 9))]
            self.products.append((p_id, p_name, processes))


def plan_record(rng, world, repair_id, location):
    """One repair plan as the import would store it, and its mirrored columns."""
    p_id, p_name, processes = rng.choice(world.products)
    recv = world.today - datetime.timedelta(days=rng.randint(0, 700))
    dispatch = recv + datetime.timedelta(days=rng.randint(0, 5))
    quoted = rng.random() < 0.8
    rqd = dispatch + datetime.timedelta(days=rng.randint(1, 12)) if quoted else None
    confirmed = quoted and rng.random() < 0.85
    rod = rqd + datetime.timedelta(days=rng.randint(1, 20)) if confirmed else None
    ccd = (rod or dispatch) + datetime.timedelta(days=rng.randint(10, 45))
    if_repair = "不维修" if rng.random() < 0.08 else "维修"
    finished = if_repair == "不维修" or (confirmed and rng.random() < 0.55)
    rs = "维修完成" if finished and if_repair == "维修" else rng.choice(REPAIR_STATES[:6])
    acd = ccd + datetime.timedelta(days=rng.randint(-15, 10)) if finished else None
    repairer = rng.choice(world.repairers)
    lines = []
    hours = 0.0
    for n in range(5):
        name, use_t = processes[n % len(processes)]
        times = rng.randint(1, 3)
        hours += float(use_t) * times
        lines.append({
            "id": n + 1, "produce_plan": name, "produce_plan_use_t": use_t,
            "produce_user": rng.choice((repairer, rng.choice(world.repairers))),
            "p_actual_finished_t": slash(acd) if acd else "",
            "state": "已审核" if finished and rng.random() < 0.5 else "", "times": times,
        })
    approved = finished and rng.random() < 0.4
    record = {
        "id": 0, "recv_date": slash(recv), "dispath_date": slash(dispatch), "repair_id": repair_id,
        "repair_report_id": f"BG{recv:%Y%m}{rng.randint(0, 99999):05d}",
        "customer": rng.choice(world.customers), "regional_head": rng.choice(world.heads),
        "p_id": p_id, "p_name": p_name, "p_serial": f"SN{rng.randint(10**9, 10**10 - 1)}",
        "repairer": repairer, "rp": rng.choice(PLAN_TEXT), "ms": rng.choice(MATERIAL),
        "rc": slash(ccd + datetime.timedelta(days=3)), "rqd": slash(rqd) if rqd else "",
        "rs": rs, "rod": slash(rod) if rod else "", "if_repair": if_repair,
        "ccd": dash(ccd), "acd": slash(acd) if acd else "",
        "overdue": ("是" if acd > ccd else "否") if acd else "",
        "quotation": str(rng.randint(1, 9)) if rqd else "未报价",
        "mcd": slash(dispatch + datetime.timedelta(days=rng.randint(3, 30))),
        "mt": str(rng.randint(10000, 99999)) if rng.random() < 0.6 else "",
        "inventory": rng.choice(("", "在库", "已出库")), "Location": location,
        "doi": slash(dispatch), "link": "", "mcn": f"HT-{recv:%Y}-{rng.randint(1, 9999):04d}",
        "if_warn": 0, "total_work_time": f"{hours:.2f}", "total_cost": "",
        "plan_data": lines, "station": rng.choice(STATIONS), "state": "已审核" if approved else "",
    }
    return record


def plan_columns(record, location, if_warn):
    """Row of zu_plan in the column order of INSERT_PLAN."""
    data = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
    return (record["repair_id"], record["p_id"], record["p_name"], record["if_repair"], record["rs"],
            record["repairer"], record["regional_head"], record["ms"], record["customer"], record["ccd"],
            location, if_warn, record["station"], record["mcn"], record["acd"] or None,
            record["state"] or None, data)


def import_batch(seed, today, first, count, prefix="DR"):
    """Records for /u_zu/import_zu_plan, with repair order numbers that the
    generated tables don't hold."""
    world = World(seed, today)
    rng = random.Random(seed * 7919 + first)
    records = [plan_record(rng, world, f"{prefix}{first + i:08d}", OWN_TEAM) for i in range(count)]
    for r in records:  # an import carries what the client has before any edit
        r.update(acd="", overdue="", state="")
    return records


def temp_record(rng, world, n):
    p_id, p_name, processes = rng.choice(world.products)
    rt = rng.choice(TEMP_TYPES)
    recv = world.today - datetime.timedelta(days=rng.randint(0, 400))
    done = rng.random() < 0.6
    acd = recv + datetime.timedelta(days=rng.randint(1, 30)) if done else None
    approved = done and rng.random() < 0.5
    repairer = "" if rng.random() < 0.1 else rng.choice(world.repairers)
    lines = []
    if rt == "退库":
        for k in range(3):
            name, use_t = processes[k % len(processes)]
            lines.append({"id": k + 1, "produce_plan": name, "produce_plan_use_t": use_t,
                          "produce_user": repairer or rng.choice(world.repairers),
                          "p_actual_finished_t": slash(acd) if acd else "",
                          "state": "已审核" if approved else "", "times": rng.randint(1, 2)})
    hours = sum(float(l["produce_plan_use_t"]) * l["times"] for l in lines)
    if_e1 = rng.random() < 0.3
    return {
        "id": 0, "recv_date": slash(recv), "dispath_date": slash(recv),
        "return_task": str(20000 + n), "head": rng.choice(world.heads), "p_id": p_id, "p_name": p_name,
        "p_serial": f"SN{rng.randint(10**9, 10**10 - 1)}", "repairer": repairer, "rt": rt,
        "work": rng.choice(WORK_TEXT), "work_h": rng.choice(("2", "4", "6.5", "8")),
        "ia": rng.choice(INSPECTION), "rp": rng.choice(PLAN_TEXT), "acd": slash(acd) if acd else "",
        "link": str(rng.randint(30000, 39999)) if done else "", "ms": rng.choice(MATERIAL),
        "mt": "", "total_work_time": f"{hours:.2f}", "total_cost": "", "plan_data": lines,
        "state": "已审核" if approved else "", "if_do": 1 if done else 0, "if_e1": if_e1,
        "if_e1_str": "是" if if_e1 else "否", "odd_num": f"ZC{rng.randint(100000, 999999)}" if if_e1 else "",
    }


def holiday_rows(year):
    """Every day of the year: 2 for a working day, 1 for a day off, with a
    week of national holidays and its make-up Saturdays."""
    days_off = {datetime.date(year, 1, 1), datetime.date(year, 5, 1), datetime.date(year, 5, 2),
                datetime.date(year, 5, 3)} | {datetime.date(year, 10, d) for d in range(1, 8)}
    make_up = {datetime.date(year, 4, 27), datetime.date(year, 10, 12)}
    day = datetime.date(year, 1, 1)
    while day.year == year:
        working = (day.weekday() < 5 and day not in days_off) or day in make_up
        yield (day.year * 10000 + day.month * 100 + day.day, 2 if working else 1)
        day += datetime.timedelta(days=1)


INSERT_PLAN = ('INSERT INTO zu_plan (repair_id, p_id, p_name, if_repair, rs, repairer, regional_head, ms, '
               'customer, ccd, location, if_warn, station, mcn, acd, state, data) '
               'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)')
INSERT_PROCESS = ('INSERT INTO processes (repair_id, p_id, p_serial, rp, serial_id, produce_plan, '
                  'produce_plan_use_t, produce_user, p_actual_finished_t, state, times) '
                  'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)')
INSERT_TEMP = ('INSERT INTO zu_temp_plan (return_task, head, p_id, p_name, p_serial, repairer, rt, if_do, '
               'state, if_e1, acd, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)')
INSERT_USER = ('INSERT INTO "user" (username, password, role_name, role_id, department, department_id, '
               'state, location) VALUES (?, ?, ?, ?, ?, ?, ?, ?)')


class Users:
    """Accounts the benchmark logs in with (all share BENCH_PASSWORD)."""
    ADMIN = "bench_admin"            # role 1: listings see every location
    IMPORTER = "bench_importer"      # role 1, own team: imports land in 澄屿维保
    TEMP_IMPORTERS = ["用户丁", "用户己", "用户戊"]

    @staticmethod
    def session_user(i):
        return f"会话用户{i:04d}"

    @staticmethod
    def login_user(i):
        return f"登录用户{i:04d}"


def user_rows(sessions, logins, password):
    rows = [(Users.ADMIN, password, "管理员", 1, "维修部", 1, "正常", ""),
            (Users.IMPORTER, password, "管理员", 1, "维修部", 1, "正常", OWN_TEAM)]
    rows += [(name, password, "普通用户", 2, "维修部", 1, "正常", OWN_TEAM) for name in Users.TEMP_IMPORTERS]
    rows += [(Users.session_user(i), password, "普通用户", 2, "维修部", 1, "正常", "") for i in range(sessions)]
    rows += [(Users.login_user(i), password, "普通用户", 2, "维修部", 1, "正常", "") for i in range(logins)]
    return rows


class Sink:
    """The few statements the generator runs, on SQLite or PostgreSQL."""

    def __init__(self, conn, placeholder):
        self.conn = conn
        self.placeholder = placeholder

    def sql(self, text):
        return text if self.placeholder == "?" else text.replace("?", "%s")

    def many(self, text, rows):
        cur = self.conn.cursor()
        if self.placeholder == "?":
            cur.executemany(text, rows)
        else:
            from psycopg2.extras import execute_batch
            execute_batch(cur, self.sql(text), rows, page_size=1000)


def fill(sink, seed, plans, temps, sessions, logins, today, password="", progress=None):
    """Writes every table but the schema. `password` is stored for every bench
    account (bench.py replaces it by a hash the service made)."""
    world = World(seed, today)
    rng = random.Random(seed)
    sink.many(INSERT_USER, user_rows(sessions, logins, password))
    sink.many('INSERT INTO sap (p_id, p_name) VALUES (?, ?)', [(p, n) for p, n, _ in world.products])
    sink.many('INSERT INTO process (p_id, p_name, process_name, process_t) VALUES (?, ?, ?, ?)',
              [(p, n, name, t) for p, n, procs in world.products for name, t in procs])
    sink.many('INSERT INTO rs (rs) VALUES (?)', [(s,) for s in REPAIR_STATES])
    sink.many('INSERT INTO holiday (day, type) VALUES (?, ?)', list(holiday_rows(today.year)))
    batch, lines = [], []
    for i in range(plans):
        location = OWN_TEAM if rng.random() < 0.7 else ON_SITE
        record = plan_record(rng, world, f"WX{i:08d}", location)
        batch.append(plan_columns(record, location, 1 if rng.random() < 0.25 else 0))
        if location == OWN_TEAM:
            lines += [(record["repair_id"], record["p_id"], record["p_serial"], record["rp"], l["id"],
                       l["produce_plan"], l["produce_plan_use_t"], l["produce_user"],
                       l["p_actual_finished_t"], l["state"] or "未审核", l["times"])
                      for l in record["plan_data"]]
        if len(batch) >= 5000:
            sink.many(INSERT_PLAN, batch)
            sink.many(INSERT_PROCESS, lines)
            batch, lines = [], []
            if progress:
                progress(i + 1)
    sink.many(INSERT_PLAN, batch)
    sink.many(INSERT_PROCESS, lines)
    temp_rows = []
    for n in range(temps):
        t = temp_record(rng, world, n)
        temp_rows.append((t["return_task"], t["head"], t["p_id"], t["p_name"], t["p_serial"], t["repairer"],
                          t["rt"], t["if_do"], t["state"], 1 if t["if_e1"] else 0, t["acd"] or None,
                          json.dumps(t, ensure_ascii=False, separators=(",", ":"))))
    sink.many(INSERT_TEMP, temp_rows)
    sink.conn.commit()


def sqlite_statements(schema_file):
    """The schema file's statements (each ends with ';' at the end of a line)."""
    text = "\n".join(l for l in open(schema_file, encoding="utf-8").read().splitlines()
                     if not l.lstrip().startswith("--"))
    return [s.strip() for s in text.split(";\n") if s.strip()]


def make_sqlite(path, schema_file, **kwargs):
    if os.path.exists(path):
        os.remove(path)
    conn = sqlite3.connect(path)
    conn.execute("PRAGMA journal_mode=WAL")
    conn.execute("PRAGMA synchronous=OFF")
    for statement in sqlite_statements(schema_file):
        conn.execute(statement.rstrip(";"))
    fill(Sink(conn, "?"), **kwargs)
    conn.commit()
    conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=["sqlite"])
    parser.add_argument("file")
    parser.add_argument("--plans", type=int, default=100_000)
    parser.add_argument("--temp", type=int, default=20_000)
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--logins", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    schema = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sql", "sqlite.sql")
    make_sqlite(args.file, schema, seed=args.seed, plans=args.plans, temps=args.temp,
                sessions=args.sessions, logins=args.logins, today=datetime.date.today(),
                password=BENCH_PASSWORD)
    print(f"{args.file}: {args.plans} plans, {args.temp} temporary tasks", file=sys.stderr)


if __name__ == "__main__":
    main()
