"""Exported workbooks, fetched through the download request and read back with openpyxl."""


def download_workbook(srv, file_id):
    """Fetches an export through the download request and opens it with openpyxl."""
    import io
    import openpyxl
    status, _, body = srv.request(f"/u_zu/download_file?id={file_id}", method="GET")
    assert status == 200 and body[:2] == b"PK", body[:100]
    return openpyxl.load_workbook(io.BytesIO(body))


def sheet_values(sheet):
    """Rows of a sheet as lists of texts ("" for an empty cell), trailing empty cells dropped."""
    rows = []
    for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row):
        values = ["" if cell.value is None else cell.value for cell in row]
        while values and values[-1] == "":
            values.pop()
        rows.append(values)
    return rows


def assert_common_style(sheet):
    """Every written cell is a text cell in 宋体 11, centred both ways."""
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            assert cell.data_type == "s", (cell.coordinate, cell.value)
            assert (cell.font.name, cell.font.sz) == ("宋体", 11), cell.coordinate
            assert (cell.alignment.horizontal, cell.alignment.vertical) == ("center", "center"), cell.coordinate
