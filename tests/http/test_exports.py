"""The export directory and the download request."""
import os
import urllib.parse

import pytest


def put_file(server, name, content=b"data"):
    path = os.path.join(server.root, "file", name)
    with open(path, "wb") as f:
        f.write(content)
    return path


def test_download_by_query_string_or_form_body(sqlite_server):
    put_file(sqlite_server, "1700000000000000001.xlsx", b"\x00PK bytes\xff")
    status, headers, body = sqlite_server.request("/u_zu/download_file?id=1700000000000000001.xlsx", method="GET")
    assert (status, body) == (200, b"\x00PK bytes\xff")
    assert headers["Content-Type"] == "application/octet-stream"

    status, headers, body = sqlite_server.request(
        "/u_zu/download_file", body="id=1700000000000000001.xlsx",
        headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert body == b"\x00PK bytes\xff"
    assert os.path.join(sqlite_server.root, "file", "1700000000000000001.xlsx") in sqlite_server.output()


def test_a_missing_file_gives_an_empty_body_with_the_octet_stream_header(sqlite_server):
    status, headers, body = sqlite_server.request("/u_zu/download_file?id=1.xlsx", method="GET")
    assert (status, body) == (200, b"")
    assert headers["Content-Type"] == "application/octet-stream"


@pytest.mark.parametrize("name", [
    "", "../conf/app.conf", "..", "/etc/passwd", "..%2Fconf%2Fapp.conf", "%2Fetc%2Fpasswd",
    "a%5C..%5Cb", "x%00.xlsx", "sub", ".",
])
def test_names_that_are_not_plain_files_of_the_export_directory_get_an_empty_reply(sqlite_server, name):
    os.makedirs(os.path.join(sqlite_server.root, "file", "sub"), exist_ok=True)
    put_file(sqlite_server, "x")
    status, headers, body = sqlite_server.request("/u_zu/download_file?id=" + name, method="GET")
    assert (status, body) == (200, b"")
    assert "Content-Type" not in headers
