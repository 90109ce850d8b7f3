#!/usr/bin/env python3
"""A TLS front for the tests' loopback HTTP servers, as a site's TLS terminator would be.

    tls_front.py CONTROL_PORT CERT:BACKEND_PORT[:MODE]...

For every CERT:BACKEND_PORT it listens on 127.0.0.1 at a port the system picks, offers the
certificate CERT.pem of this folder (with server.key) to each client, and once the handshake
is done passes the bytes both ways between the client and 127.0.0.1:BACKEND_PORT, each side's
end passed on to the other: its close_notify, and the connection's end soon after, without
waiting for the client's (as web servers do). MODE "tls12" offers TLS 1.2 alone, "no-tickets"
TLS 1.3 without session tickets after the handshake. It connects to 127.0.0.1:CONTROL_PORT, writes the listening ports
there as one line ("ports P1 P2 ...\\n") and ends when that connection ends (its test has
gone), or after an hour at the latest.

MODE "close-report" passes the bytes the same way, but once the server's end has come it keeps
the connection open until the client's end, and then writes to the control connection how that
came: "end PORT close_notify\\n", or "end PORT without close_notify\\n" when the connection
ended without one (or "end PORT none\\n" after CLOSE_REPORT_S without either).
"""
import asyncio
import os
import select
import socket
import ssl
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LIFETIME_S = 3600
HANDSHAKE_TIMEOUT_S = 30
SHUTDOWN_TIMEOUT_S = 0.2
CLOSE_REPORT_S = 15


async def pump(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError, ssl.SSLError):
        pass
    finally:
        try:
            writer.close()
        except (ConnectionError, OSError, RuntimeError):
            pass


def serve(backend_port):
    async def client(reader, writer):
        try:
            back_reader, back_writer = await asyncio.open_connection("127.0.0.1", backend_port)
        except OSError:
            writer.close()
            return
        await asyncio.gather(pump(reader, back_writer), pump(back_reader, writer))

    return client


def close_report(listening, context, backend_port, report):
    """Serves the close-report mode on its own thread, a thread for each connection."""
    port = listening.getsockname()[1]

    def connection(raw):
        how = "none"
        try:
            raw.settimeout(HANDSHAKE_TIMEOUT_S)
            client = context.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
            client.setblocking(False)
            back = socket.create_connection(("127.0.0.1", backend_port))
            back_open = True
            ends = time.monotonic() + CLOSE_REPORT_S
            while how == "none":
                left = ends - time.monotonic()
                if left <= 0:
                    break
                ready = [] if client.pending() else select.select(
                    [client] + ([back] if back_open else []), [], [], left)[0]
                if back_open and back in ready:
                    data = back.recv(65536)
                    if data:
                        client.setblocking(True)
                        client.sendall(data)
                        client.setblocking(False)
                    else:
                        back_open = False
                if client.pending() or client in ready:
                    try:
                        data = client.recv(65536)
                    except ssl.SSLWantReadError:
                        continue
                    except (ssl.SSLEOFError, ConnectionError, OSError):
                        how = "without close_notify"
                        break
                    if not data:
                        how = "close_notify"
                    elif back_open:
                        back.sendall(data)
            back.close()
        except (ssl.SSLError, OSError):
            how = "without close_notify"
        finally:
            raw.close()
            report("end %d %s\n" % (port, how))

    while True:
        raw, _ = listening.accept()
        threading.Thread(target=connection, args=(raw,), daemon=True).start()


async def main():
    control_port = int(sys.argv[1])
    loop = asyncio.get_running_loop()
    control_reader, control_writer = await asyncio.open_connection("127.0.0.1", control_port)

    def report(line):
        loop.call_soon_threadsafe(control_writer.write, line.encode())

    servers, ports = [], []
    for listener in sys.argv[2:]:
        cert, backend, mode = (listener + ":").split(":")[:3]
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(HERE, cert + ".pem"), os.path.join(HERE, "server.key"))
        if mode == "tls12":
            context.maximum_version = ssl.TLSVersion.TLSv1_2
        elif mode == "no-tickets":
            context.num_tickets = 0
        if mode == "close-report":
            # An end without close_notify must read as one (some Pythons let it pass as a close).
            context.options &= ~getattr(ssl, "OP_IGNORE_UNEXPECTED_EOF", 0)
            listening = socket.create_server(("127.0.0.1", 0))
            threading.Thread(target=close_report, args=(listening, context, int(backend), report),
                             daemon=True).start()
            ports.append(listening.getsockname()[1])
            continue
        servers.append(await asyncio.start_server(
            serve(int(backend)), "127.0.0.1", 0, ssl=context,
            ssl_handshake_timeout=HANDSHAKE_TIMEOUT_S, ssl_shutdown_timeout=SHUTDOWN_TIMEOUT_S))
        ports.append(servers[-1].sockets[0].getsockname()[1])
    control_writer.write(("ports " + " ".join(map(str, ports)) + "\n").encode())
    await control_writer.drain()
    try:
        await asyncio.wait_for(control_reader.read(), LIFETIME_S)
    except asyncio.TimeoutError:
        pass


if __name__ == "__main__":
    asyncio.run(main())
