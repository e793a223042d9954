#!/usr/bin/python3
"""Loopback SMTP server for the mail tests (127.0.0.1 only).

Prints "PORT <n>" once it listens, then serves until stdin closes or it is killed. Every event
goes as one JSON object per line into OUT/events.jsonl:
  {"event": "connect"}
  {"event": "auth", "mechanism": ..., "login": ..., "ok": bool, "tls": bool}
  {"event": "message", "file": "N.eml", "mail_from": ..., "rcpt_tos": [...], "tls": bool,
   "subject": ..., "from": ..., "to": ..., "x_priority": ..., "charset": ...,
   "body": ..., "attachments": [{"filename": ..., "content_b64": ...}]}
The raw message is kept as OUT/N.eml.

Options: --user U --password P enable AUTH (LOGIN and PLAIN unless --exclude names one);
--auth-required refuses mail without a login; --tls CERT KEY offers STARTTLS (and AUTH only
under TLS); --refuse-starttls offers STARTTLS but answers it with 454; --silent takes connections
and never says a word.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--user")
    ap.add_argument("--password")
    ap.add_argument("--exclude", action="append", default=[])
    ap.add_argument("--auth-required", action="store_true")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--refuse-starttls", action="store_true")
    ap.add_argument("--silent", action="store_true")
    args = ap.parse_args()

    os.makedirs(args.out, exist_ok=True)
    events_path = os.path.join(args.out, "events.jsonl")
    lock = threading.Lock()
    counter = [0]

    def log(obj):
        with lock:
            with open(events_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(obj, ensure_ascii=False) + "\n")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode("utf-8", "replace") == args.user
              and auth_data.password.decode("utf-8", "replace") == args.password)
        log({"event": "auth", "mechanism": mechanism,
             "login": auth_data.login.decode("utf-8", "replace") if isinstance(auth_data, LoginPassword) else None,
             "ok": ok, "tls": session.ssl is not None})
        return AuthResult(success=ok, handled=False)

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            counter[0] += 1
            name = "%d.eml" % counter[0]
            raw = envelope.original_content or envelope.content
            with open(os.path.join(args.out, name), "wb") as f:
                f.write(raw)
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            body, charset, attachments = None, None, []
            for part in msg.walk():
                if part.is_multipart():
                    continue
                if part.get_filename() is not None or part.get_content_disposition() == "attachment":
                    attachments.append({"filename": part.get_filename(),
                                        "content_b64": base64.b64encode(part.get_payload(decode=True)).decode()})
                elif part.get_content_type() == "text/plain" and body is None:
                    charset = part.get_content_charset()
                    body = part.get_payload(decode=True).decode(charset or "ascii", "replace")
            log({"event": "message", "file": name, "mail_from": envelope.mail_from,
                 "rcpt_tos": envelope.rcpt_tos, "tls": session.ssl is not None,
                 "subject": str(msg["subject"]), "from": str(msg["from"]), "to": str(msg["to"]),
                 "x_priority": msg["x-priority"], "charset": charset, "body": body,
                 "attachments": attachments})
            return "250 OK"

    class LoggingSMTP(SMTP):
        def connection_made(self, transport):
            if not getattr(self, "_connect_logged", False):
                self._connect_logged = True
                log({"event": "connect"})
            super().connection_made(transport)

        async def smtp_STARTTLS(self, arg):
            if args.refuse_starttls:
                await self.push("454 TLS not available due to temporary reason")
                return
            await super().smtp_STARTTLS(arg)

    tls_context = None
    if args.tls:
        import ssl
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(args.tls[0], args.tls[1])

    class Silent(asyncio.Protocol):
        def connection_made(self, transport):
            log({"event": "connect"})

    def factory():
        if args.silent:
            return Silent()
        kwargs = dict(hostname="mail.test", tls_context=tls_context,
                      auth_require_tls=bool(args.tls) and not args.refuse_starttls,
                      auth_required=args.auth_required,
                      auth_exclude_mechanism=args.exclude)
        if args.user is not None:
            kwargs["authenticator"] = authenticator
        else:
            kwargs["auth_exclude_mechanism"] = ["LOGIN", "PLAIN"]
        return LoggingSMTP(Handler(), **kwargs)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    # Ends when the test closes our stdin (or the test process goes away).
    def watch_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)
    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
