"""Raw connections: replies read straight off a socket, for requests urllib
would not send or would not wait for."""


def read_reply(sock):
    """Reads one HTTP reply from a socket: (status, headers dict with lower-case names, body);
    status 0 when the server closed the connection before a whole reply."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return 0, {}, data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return 0, headers, body
        body += chunk
    return int(lines[0].split()[1]), headers, body[:length]
