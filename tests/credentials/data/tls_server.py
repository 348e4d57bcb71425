"""The TLS end of the stand-in provisioning service, on loopback. It talks to its test through the current directory.

It writes its number to `port`, and each HTTP request to `request`. It answers with the bytes of `reply`, followed by
spaces without end if there is a file `endless`. It shows `trusted.pem`, or a stranger's certificate if there is a file
`stranger`, and it ends when `running` is gone.
"""

import pathlib
import re
import socket
import ssl
import subprocess
import time

HERE = pathlib.Path.cwd()
END = time.monotonic() + 600  # in case the test dies


def running():
    return (HERE / "running").exists() and time.monotonic() < END


def publish(name, content):
    (HERE / "draft").write_bytes(content)
    (HERE / "draft").rename(HERE / name)


def certificate(name):
    path = HERE / name
    if not path.exists():
        command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout - -subj /CN=localhost -addext"
        made = subprocess.run([*command.split(), "subjectAltName=DNS:localhost"], check=True, capture_output=True)
        publish(name, made.stdout)
    return path


def serve(connection):
    with connection.makefile("rb") as stream:
        head = b""
        while (line := stream.readline()).strip():
            head += line
        length = re.search(rb"content-length: *(\d+)", head, re.IGNORECASE)
        if not length:
            return
        publish("request", head + line + stream.read(int(length[1])))

    reply = HERE / "reply"
    while running() and not reply.exists():
        time.sleep(0.002)
    content = reply.read_bytes()
    reply.unlink()
    endless = (HERE / "endless").exists()
    connection.sendall(content)
    while endless and running():
        connection.sendall(b" " * 4096)
        time.sleep(0.2)  # Wine, when it closes a request, reads on for as long as there is no pause


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    trusted = certificate("trusted.pem")
    context.load_cert_chain(certificate("stranger.pem") if (HERE / "stranger").exists() else trusted)
    with socket.create_server(("127.0.0.1", 0)) as listener:
        listener.settimeout(0.05)
        publish("port", b"%d" % listener.getsockname()[1])
        while running():
            try:
                plain = listener.accept()[0]
                plain.settimeout(60)
                with context.wrap_socket(plain, server_side=True) as connection:
                    serve(connection)
            except OSError:
                pass  # nobody came, or the client hung up


main()
