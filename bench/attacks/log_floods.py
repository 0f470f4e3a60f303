"""A page with a valid token floods or forges the gateway's log."""

import asyncio

import websockets

from attacks.target import Attack, client_context, run

FORGED = "error call 42 (peergate.cc:133): UpdateCallInfo failed"


def message_flood(messages, size):
    def attack(target):
        async def scenario():
            # A connection with a valid token: a broken or hostile page.
            async with websockets.connect(target.token_url(), ssl=client_context(),
                                          max_size=None) as ws:
                for number in range(messages):
                    await ws.send(("flood %d " % number).ljust(size, "x"))
                await ws.send("done")
            await asyncio.sleep(1)
        run(scenario())
        return "%d messages of %d bytes" % (messages, size)
    return attack


def forged_line(target):
    async def scenario():
        async with websockets.connect(target.token_url(), ssl=client_context()) as ws:
            await ws.send("x\n%s\n\x1b[31mred" % FORGED)
        await asyncio.sleep(0.5)
    run(scenario())
    log = target.gateway.log()
    forged = any(line.startswith(FORGED) for line in log.splitlines())
    return "forged line in the log: %s; ESC in the log: %s" % (
        "yes" if forged else "no", "yes" if "\x1b" in log else "no")


def attacks(options):
    return [
        Attack("10,000 small messages that are not JSON", message_flood(10000, 20)),
        Attack("200 messages of 60 kB that are not JSON", message_flood(200, 60000)),
        Attack("a message with line feeds, a forged line and ESC", forged_line),
    ]
