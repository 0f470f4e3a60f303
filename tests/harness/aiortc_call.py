"""Driving a call with an aiortc caller from a test's event loop.

Database polls and process waits block; `blocking` runs them in a worker
thread so that the peer's event loop keeps going meanwhile (ICE checks, DTLS,
RTP).
"""

import asyncio

import signalling

READY_TIMEOUT = 5
ICE_TIMEOUT = 15
RUNNING_TIMEOUT = 5


async def blocking(function, *args):
    return await asyncio.to_thread(function, *args)


async def bring_up(setup, caller):
    """Connects `caller` to the started gateway, offers, and waits until ICE
    is connected and the row says 'running'; checks every message the
    gateway sent on the way."""
    await caller.connect()
    await caller.offer()
    await caller.wait_ice_connected(ICE_TIMEOUT)
    await blocking(setup.db.wait_for_write, "running", RUNNING_TIMEOUT)
    signalling.check_call_messages([text for _, text in caller.received],
                                   setup.namespaces.gateway_ip)
