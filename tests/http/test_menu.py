"""The navigation menu (getMenu): groups by role, the reviewing account, and
icons that are well-formed path data inside the 1024-unit square."""
import re

from helpers.operators import log_in_operator

PLANNING = ("计划管理", "2")
USERS = ("用户管理", "1", [("/user", "用户信息")])
DATA = ("数据管理", "3", [("/pf", "工序工时"), ("/rsm", "维修状态")])


def menu(server, op):
    return server.call("/u_zu/getMenu", {"username": op["opuser"], "uuid": op["opuser_uuid"]})["data"]


def shape(groups):
    return [(g["title"], g["index"], [(i["index"], i["title"]) for i in g["items"]]) for g in groups]


def test_the_menu_follows_the_role_and_the_reviewing_account(server):
    cases = [  # name, role text, role id, expected groups
        ("管理", "管理员", 1, [PLANNING + ([("/scb", "维保计划"), ("/mr", "维保审核"), ("/tw", "临时工作")],), USERS, DATA]),
        ("职员", "普通用户", 2, [PLANNING + ([("/scb", "维保计划"), ("/tw", "临时工作")],)]),
        ("用户丙", "普通用户", 2, [PLANNING + ([("/scb", "维保计划"), ("/mr", "维保审核"), ("/tw", "临时工作")],)]),
        ("外协", "外协", 3, [PLANNING + ([("/scb", "维保计划"), ("/tw", "临时工作")],)]),
    ]
    for name, role_text, role_id, expected in cases:
        groups = menu(server, log_in_operator(server, name, role_text, role_id))
        assert shape(groups) == expected, name
        for group in groups:
            assert group["classname"] == "" and group["key"] == group["index"]
            assert all(item["key"] == item["index"] for item in group["items"])
            assert list(group) == ["title", "classname", "svg", "index", "key", "items"]


def test_a_session_that_does_not_check_out_gets_no_menu(server):
    op = log_in_operator(server, "管理", "管理员", 1)
    for request in ({"username": "管理", "uuid": op["opuser_uuid"].upper()}, {"username": "管理", "uuid": ""},
                    {"username": "其他", "uuid": op["opuser_uuid"]}, {}):
        assert server.call("/u_zu/getMenu", request) == {"data": None}
    assert "getMenu recv req begin" in server.log()


PATH_TOKEN = re.compile(r"\s*(?:([MLHVAZ])|(-?\d+(?:\.\d+)?))\s*,?")
ARGUMENTS = {"M": 2, "L": 2, "H": 1, "V": 1, "A": 7, "Z": 0}


def absolute_points(path):
    """Parses absolute path data (M L H V A Z) and returns every end point;
    fails on anything else."""
    tokens, pos = [], 0
    while pos < len(path):
        match = PATH_TOKEN.match(path, pos)
        assert match and match.end() > pos, f"bad path data at {pos}: {path[pos:pos + 20]!r}"
        tokens.append(match.group(1) or float(match.group(2)))
        pos = match.end()
    points, x, y, i = [], 0.0, 0.0, 0
    assert tokens and tokens[0] == "M"
    while i < len(tokens):
        command = tokens[i]
        assert command in ARGUMENTS, tokens[i:i + 3]
        n = ARGUMENTS[command]
        args = tokens[i + 1:i + 1 + n]
        assert len(args) == n and all(isinstance(a, float) for a in args), (command, args)
        if command in "ML":
            x, y = args
        elif command == "H":
            x = args[0]
        elif command == "V":
            y = args[0]
        elif command == "A":
            assert args[0] > 0 and args[1] > 0 and args[3] in (0, 1) and args[4] in (0, 1)
            x, y = args[5], args[6]
        points.append((x, y))
        i += 1 + n
    assert tokens[-1] == "Z"
    return points


def test_every_group_has_two_closed_icon_paths_inside_the_square(sqlite_server):
    groups = menu(sqlite_server, log_in_operator(sqlite_server, "管理", "管理员", 1))
    icons = [(g["svg"]["first"], g["svg"]["second"]) for g in groups]
    assert len(set(icons)) == 3
    for first, second in icons:
        for path in (first, second):
            points = absolute_points(path)
            assert len(points) >= 4
            assert all(0 <= x <= 1024 and 0 <= y <= 1024 for x, y in points), path
    # the data group's frame: a border from (0, 128) to (1024, 960) around (64, 192)-(960, 896)
    frame = absolute_points(icons[2][0])
    assert {(0, 128), (1024, 960), (64, 192), (960, 896)} <= set(frame)
    assert min(frame) == (0, 128) and max(frame) == (1024, 960)
