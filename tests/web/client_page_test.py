#!/usr/bin/python3
"""The browser client page in headless Chromium, driven as a user drives it.

A real call: peergate and the page in one network namespace, devicesim
sending a tone from the other end of a veth pair. The test clicks the page's
buttons and reads its data-state attributes through Chromium's DevTools
protocol.

usage: client_page_test.py DEVICESIM [unittest args]   (PEERGATE_BINARY in the environment)
"""
import asyncio
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import websockets

from browser import Chromium, PageServer, write_tone
import call_token
from callsetup import CallSetup
from gateway import free_port

# The page as it is served: web/ of this source tree.
PAGE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "..", "..", "web"))
DEVICESIM = None
READY_TIMEOUT = 5
SECRET = b"client page test secret of the call system"
CALL_TIMEOUT = 20


class DebuggedChromium(Chromium):
    """Chromium that also serves its DevTools protocol on a free local port."""

    def switches(self):
        return super().switches() + ["--remote-debugging-port=0"]

    def devtools_page_url(self, timeout=15):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    port = f.readline().strip()
                if port:
                    with urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port) as r:
                        pages = [t for t in json.load(r) if t.get("type") == "page"]
                    if pages:
                        return pages[0]["webSocketDebuggerUrl"]
            time.sleep(0.1)
        raise AssertionError("Chromium did not open its DevTools port; log:\n" + self.log_tail())


class Page:
    """Clicks and reads the client page over the DevTools protocol."""

    def __init__(self, url):
        self.url = url
        self.next_id = 0

    async def __aenter__(self):
        self.ws = await websockets.connect(self.url, max_size=None)
        return self

    async def __aexit__(self, *exc):
        await self.ws.close()

    async def evaluate(self, expression):
        self.next_id += 1
        await self.ws.send(json.dumps({"id": self.next_id, "method": "Runtime.evaluate",
                                       "params": {"expression": expression,
                                                  "returnByValue": True}}))
        while True:
            reply = json.loads(await self.ws.recv())
            if reply.get("id") == self.next_id:
                result = reply["result"]
                if "exceptionDetails" in result:
                    raise AssertionError("page threw: %r" % result["exceptionDetails"])
                return result["result"].get("value")

    async def click(self, button):
        await self.evaluate("document.getElementById(%s).click()" % json.dumps(button))

    async def state(self, element):
        return await self.evaluate("document.getElementById(%s).dataset.state" % json.dumps(element))

    async def level(self, element):
        return float(await self.evaluate(
            "document.getElementById(%s).dataset.level" % json.dumps(element)))

    async def message(self):
        return await self.evaluate("document.getElementById('message').textContent")

    async def wait_until(self, what, check, timeout):
        deadline = time.monotonic() + timeout
        while True:
            value = await check()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("page never showed %s; message: %r; log:\n%s" % (
                    what, await self.message(),
                    await self.evaluate("document.getElementById('log').textContent")))
            await asyncio.sleep(0.1)

    async def wait_state(self, element, wanted, timeout):
        async def check():
            return await self.state(element) == wanted
        await self.wait_until("%s = %s" % (element, wanted), check, timeout)


class ClientPageTest(unittest.TestCase):

    def run_call(self, name, scenario):
        with CallSetup(name, secret=SECRET) as setup, tempfile.TemporaryDirectory() as work:
            setup.gateway.start()
            setup.db.wait_for_write("ready", READY_TIMEOUT)
            ns = setup.namespaces
            device = subprocess.Popen(
                ns.exec_prefix(ns.device_ns) + [
                    DEVICESIM, "--gateway", "%s:%d" % (ns.gateway_ip, setup.audio_port),
                    "--bind", ns.device_ip, "--tone", "1000", "--level", "-6"],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            server = PageServer(PAGE_DIR).start()
            chromium = DebuggedChromium(ns, work, write_tone(os.path.join(work, "mic.wav"), 440))
            try:
                # The link as the call system makes it: the page takes the
                # call token from it.
                chromium.start("http://127.0.0.1:%d/index.html?ws=%s&%s" % (
                    server.port, setup.ws_url, call_token.query(SECRET, setup.call_id)))
                devtools = chromium.devtools_page_url()

                async def drive():
                    async with Page(devtools) as page:
                        # The target may still show about:blank at first.
                        await page.wait_until("the page", lambda: page.evaluate(
                            "location.pathname.endsWith('/index.html') && "
                            "document.readyState === 'complete'"), 10)
                        await scenario(setup, page)
                asyncio.run(drive())
            finally:
                chromium.stop()
                server.stop()
                device.terminate()
                device.communicate(timeout=5)

    async def connect_and_call(self, setup, page):
        await page.click("connect")
        await page.wait_state("signal-state", "open", 10)
        await page.click("call")
        await page.wait_state("call-state", "connected", CALL_TIMEOUT)
        self.assertIn(await page.state("ice-state"), ("connected", "completed"))
        await asyncio.to_thread(setup.db.wait_for_write, "running", 5)

        async def device_heard():
            return await page.level("level-in") > 0.05
        await page.wait_until("the device's tone on the incoming meter", device_heard, 10)

        async def microphone_shown():
            return await page.level("level-out") > 0.05
        await page.wait_until("the microphone on the outgoing meter", microphone_shown, 5)

    def test_connect_call_hear_the_device_and_hang_up(self):
        async def scenario(setup, page):
            # Nothing listens on this port: the page must say so in words.
            refused = "wss://%s:%d/" % (setup.namespaces.gateway_ip, free_port())
            await page.evaluate("document.getElementById('ws-url').value = %s" % json.dumps(refused))
            await page.click("connect")
            await page.wait_state("signal-state", "failed", 10)
            message = await page.message()
            self.assertIn("connection refused", message)
            self.assertIn("open https://%s:" % setup.namespaces.gateway_ip, message)

            # A websocket URL with a token of its own (a wrong one) is
            # refused by the gateway, and the page names that reason too.
            await page.evaluate("document.getElementById('ws-url').value = %s"
                                % json.dumps(setup.ws_url + "?expires=1&token=" + "A" * 43))
            await page.click("connect")
            await page.wait_state("signal-state", "failed", 10)
            self.assertIn("call token", await page.message())

            await page.evaluate("document.getElementById('ws-url').value = %s"
                                % json.dumps(setup.ws_url))
            await self.connect_and_call(setup, page)
            await page.click("hangup")
            await page.wait_state("call-state", "ended", 5)
            self.assertEqual(await page.state("signal-state"), "closed")
            # Hanging up closes the peer connection, so the gateway sees ICE
            # go and ends the call itself.
            await asyncio.to_thread(setup.db.wait_for_write, "idle", 10)
            self.assertEqual(await asyncio.to_thread(setup.gateway.wait_exit, 10), 0)
        self.run_call("web_hangup", scenario)

    def test_call_after_the_gateway_closed_an_idle_connection_connects_again(self):
        async def scenario(setup, page):
            # The gateway closes a websocket that starts no call within 10 s.
            await page.click("connect")
            await page.wait_state("signal-state", "open", 10)
            await page.wait_state("signal-state", "closed", 15)
            self.assertIn("no call started within 10 seconds", await page.message())
            # Call opens a new connection by itself and the call comes up.
            await page.click("call")
            await page.wait_state("call-state", "connected", CALL_TIMEOUT)
            await asyncio.to_thread(setup.db.wait_for_write, "running", 5)
        self.run_call("web_reconnect", scenario)

    def test_call_ended_by_the_call_control_system_is_shown(self):
        async def scenario(setup, page):
            await self.connect_and_call(setup, page)
            setup.db.set_status("idle")
            self.assertEqual(await asyncio.to_thread(setup.gateway.wait_exit, 10), 0)
            await page.wait_state("call-state", "ended", 15)

            async def ended_message():
                return "the call has ended" in await page.message()
            await page.wait_until("that the call has ended", ended_message, 5)
        self.run_call("web_ended", scenario)


if __name__ == "__main__":
    DEVICESIM = sys.argv.pop(1)
    unittest.main()
