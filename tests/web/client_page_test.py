#!/usr/bin/python3
"""The browser client page in headless Chromium, driven as a user drives it.

A real call: peergate and the page in one network namespace, devicesim
sending a tone from the other end of a veth pair. The test clicks the page's
buttons and reads its data-state attributes and the text of its message
through Chromium's DevTools protocol: the call itself, and what the page
says when the gateway refuses it, cannot be reached, or the media do not
get through.

usage: client_page_test.py DEVICESIM [unittest args]   (PEERGATE_BINARY in the environment)
"""
import asyncio
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

import websockets

from aiortc_peer import AiortcCaller
from browser import Chromium, PageServer, write_tone
import call_token
from callsetup import CallSetup
from gateway import free_port
from packet_drop import drop_packets_to
import relayed_network
from relayed_network import RelayedNetwork, TurnServer

# The page as it is served: web/ of this source tree.
PAGE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "..", "..", "web"))
DEVICESIM = None
READY_TIMEOUT = 5
SECRET = b"client page test secret of the call system"
CALL_TIMEOUT = 20
# The browser's fixed credentials at the TURN server.
RELAY_USER = ("browser", "browser's password")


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


class UntrustingChromium(DebuggedChromium):
    """Chromium as a user has it: a certificate it does not know is refused."""

    def switches(self):
        return [switch for switch in super().switches() if switch != "--ignore-certificate-errors"]


class Page:
    """Clicks and reads the client page over the DevTools protocol, from
    the namespace that `entered` (a NamespacePair's, or none) enters."""

    def __init__(self, url, entered=None):
        self.url = url
        self.entered = entered
        self.next_id = 0

    async def __aenter__(self):
        if self.entered is None:
            self.ws = await websockets.connect(self.url, max_size=None)
        else:
            with self.entered():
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

    async def open(self, url):
        """Loads `url` (a page of index.html) and waits until it is ready."""
        await self.evaluate("location.href = %s" % json.dumps(url))
        await self.wait_until("the page", lambda: self.evaluate(
            "location.href === %s && document.readyState === 'complete'" % json.dumps(url)), 10)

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

    async def connect_to(self, ws_url, signal_state, timeout=10):
        """Connects to `ws_url`; waits for the signalling state and for the
        message that goes with it (the page may look a moment for the
        reason first); returns the message."""
        await self.evaluate("document.getElementById('ws-url').value = %s" % json.dumps(ws_url))
        await self.click("connect")
        await self.wait_state("signal-state", signal_state, timeout)

        async def explained():
            return await self.evaluate(
                "document.getElementById('message').dataset.kind === 'error'")
        await self.wait_until("a message of why", explained, 5)
        return await self.message()


def page_copy(work, settings):
    """A copy of the page in `work`, with `settings` as its settings.json."""
    page_dir = os.path.join(work, "web")
    shutil.copytree(PAGE_DIR, page_dir)
    write_page_settings(page_dir, settings)
    return page_dir


def write_page_settings(page_dir, settings):
    with open(os.path.join(page_dir, "settings.json"), "w") as out:
        json.dump(settings, out)


def ice_server_host(url):
    """The host of a STUN or TURN URL without brackets, such as 198.18.0.1."""
    return url.split(":", 1)[1].split("?", 1)[0].rsplit(":", 1)[0]


class PageTestCase(unittest.TestCase):

    def run_page(self, name, scenario, chromium_class=DebuggedChromium, device=True,
                 gateway_env=None, with_token=True, link_query="", settings=None):
        """Starts the gateway (with `gateway_env(page server)` added to its
        settings), devicesim as the device, the page server (of a copy of
        the page with `settings` as its settings.json, when given) and
        Chromium on the page's link (with a call token unless `with_token`
        is false, and `link_query` after it), then runs `scenario(setup,
        page, server)`."""
        with CallSetup(name, secret=SECRET) as setup, tempfile.TemporaryDirectory() as work:
            page_dir = PAGE_DIR
            if settings is not None:
                page_dir = page_copy(work, settings)
            server = PageServer(page_dir).start()
            ns = setup.namespaces
            device_process = None
            chromium = chromium_class(ns, work, write_tone(os.path.join(work, "mic.wav"), 440))
            try:
                if gateway_env is not None:
                    setup.gateway.env.update(gateway_env(server))
                setup.gateway.start()
                setup.db.wait_for_write("ready", READY_TIMEOUT)
                if device:
                    device_process = subprocess.Popen(
                        ns.exec_prefix(ns.device_ns) + [
                            DEVICESIM, "--gateway", "%s:%d" % (ns.gateway_ip, setup.audio_port),
                            "--bind", ns.device_ip, "--tone", "1000", "--level", "-6"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                # The link as the call system makes it: the page takes the
                # call token from it.
                link = "http://127.0.0.1:%d/index.html?ws=%s" % (server.port, setup.ws_url)
                if with_token:
                    link += "&" + call_token.query(SECRET, setup.call_id)
                link += link_query
                chromium.start(link)
                devtools = chromium.devtools_page_url()

                async def drive():
                    async with Page(devtools) as page:
                        # The target may still show about:blank at first.
                        await page.wait_until("the page", lambda: page.evaluate(
                            "location.pathname.endsWith('/index.html') && "
                            "document.readyState === 'complete'"), 10)
                        await scenario(setup, page, server)
                asyncio.run(drive())
            finally:
                chromium.stop()
                server.stop()
                if device_process is not None:
                    device_process.terminate()
                    device_process.communicate(timeout=5)


class ClientPageTest(PageTestCase):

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
        async def scenario(setup, page, server):
            await self.connect_and_call(setup, page)
            await page.click("hangup")
            await page.wait_state("call-state", "ended", 5)
            self.assertEqual(await page.state("signal-state"), "closed")
            # Hanging up closes the peer connection, so the gateway sees ICE
            # go and ends the call itself.
            await asyncio.to_thread(setup.db.wait_for_write, "idle", 10)
            self.assertEqual(await asyncio.to_thread(setup.gateway.wait_exit, 10), 0)
        self.run_page("web_hangup", scenario)

    def test_call_after_the_gateway_closed_an_idle_connection_connects_again(self):
        async def scenario(setup, page, server):
            # The gateway closes a websocket that starts no call within 10 s.
            await page.click("connect")
            await page.wait_state("signal-state", "open", 10)
            await page.wait_state("signal-state", "closed", 15)
            self.assertIn("no call started within 10 seconds", await page.message())
            # Call opens a new connection by itself and the call comes up.
            await page.click("call")
            await page.wait_state("call-state", "connected", CALL_TIMEOUT)
            await asyncio.to_thread(setup.db.wait_for_write, "running", 5)
        self.run_page("web_reconnect", scenario)

    def run_relayed_call(self, place):
        """A call from the page behind a masquerading router, whose only
        path to the gateway is coturn's relay (harness/relayed_network.py):
        the page must pass to the browser the ICE servers that `place`
        ("link" or "settings") holds, its link's ice= or its settings.json."""
        with CallSetup("web_relayed_" + place, secret=SECRET) as setup, \
                tempfile.TemporaryDirectory() as work:
            network = setup.adopt(RelayedNetwork(setup))
            turn = setup.adopt(TurnServer(network, setup.workdir, users=dict([RELAY_USER])))
            servers = [{"urls": turn.url, "username": RELAY_USER[0],
                        "credential": RELAY_USER[1]}]
            setup.gateway.start()
            setup.db.wait_for_write("ready", READY_TIMEOUT)
            ns = setup.namespaces
            device = subprocess.Popen(
                ns.exec_prefix(ns.device_ns) + [
                    DEVICESIM, "--gateway", "%s:%d" % (ns.gateway_ip, setup.audio_port),
                    "--bind", ns.device_ip, "--tone", "1000", "--level", "-6"],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            query = ""
            if place == "link":
                # Only a host that the page's settings allow.
                query = "&ice=" + urllib.parse.quote(json.dumps(servers))
                page_dir = page_copy(work, {"linkIceHosts": [ice_server_host(turn.url)]})
            else:
                page_dir = page_copy(work, {"iceServers": servers})
            with ns.entered(network.browser_ns):
                server = PageServer(page_dir).start()
            chromium = DebuggedChromium(ns, work, write_tone(os.path.join(work, "mic.wav"), 440),
                                        ns=network.browser_ns)
            try:
                chromium.start("http://127.0.0.1:%d/index.html?ws=%s&%s%s" % (
                    server.port, network.ws_url, call_token.query(SECRET, setup.call_id), query))
                with ns.entered(network.browser_ns):
                    devtools = chromium.devtools_page_url()

                async def drive():
                    async with Page(devtools, lambda: ns.entered(network.browser_ns)) as page:
                        await page.wait_until("the page", lambda: page.evaluate(
                            "location.pathname.endsWith('/index.html') && "
                            "document.readyState === 'complete'"), 10)
                        await page.click("connect")
                        await page.wait_state("signal-state", "open", 10)
                        await page.click("call")
                        await page.wait_state("call-state", "connected", CALL_TIMEOUT)
                        await asyncio.to_thread(setup.db.wait_for_write, "running", 5)

                        async def device_heard():
                            return await page.level("level-in") > 0.05
                        await page.wait_until("the device's tone on the incoming meter",
                                              device_heard, 10)
                        self.assertEqual(await page.evaluate(
                            "peer.getConfiguration().iceServers[0].username"), RELAY_USER[0])
                        # The page names the relay it calls through.
                        where = "this page's link" if place == "link" else "settings.json"
                        self.assertIn("Calling through the ICE servers of %s: %s."
                                      % (where, turn.url), await page.evaluate(
                                          "document.getElementById('log').textContent"))
                asyncio.run(drive())
            finally:
                chromium.stop()
                server.stop()
                device.terminate()
                device.communicate(timeout=5)

    @unittest.skipUnless(relayed_network.available(), "needs Debian's coturn and nftables")
    def test_call_through_a_relay_with_ice_servers_from_the_link(self):
        self.run_relayed_call("link")

    @unittest.skipUnless(relayed_network.available(), "needs Debian's coturn and nftables")
    def test_call_through_a_relay_with_ice_servers_from_the_settings_file(self):
        # A link without ice= leaves them to the page's settings.
        self.run_relayed_call("settings")

    def test_call_ended_by_the_call_control_system_is_shown(self):
        async def scenario(setup, page, server):
            await self.connect_and_call(setup, page)
            setup.db.set_status("idle")
            self.assertEqual(await asyncio.to_thread(setup.gateway.wait_exit, 10), 0)
            await page.wait_state("call-state", "ended", 15)

            async def ended_message():
                return "the call has ended" in await page.message()
            await page.wait_until("that the call has ended", ended_message, 5)
        self.run_page("web_ended", scenario)


class PageMessagesTest(PageTestCase):
    """Each reason why a call does not come up, in the page's own words."""

    def test_each_refusal_of_the_gateway_in_its_own_words(self):
        async def scenario(setup, page, server):
            now = int(time.time())

            def url(expires, token=None):
                return setup.ws_url + "?" + (
                    call_token.query(SECRET, setup.call_id, expires) if token is None
                    else "expires=%d&token=%s" % (expires, token))

            messages = {}

            async def refused(code, ws_url):
                messages[code] = await page.connect_to(ws_url, "refused")

            await refused(4001, setup.ws_url)
            await refused(4002, url(now + 60, "A" * 43))
            await refused(4003, url(now - 10))
            # The one session that the gateway has room for, with a token of
            # its own; its offer then takes the call.
            caller = AiortcCaller(url(now + 200), origin="http://127.0.0.1:%d" % server.port)
            foreign = PageServer(PAGE_DIR).start()
            try:
                await caller.connect()
                await refused(4006, url(now + 201))
                await caller.offer()
                await caller.wait_answer(10)
                await refused(4004, url(now + 202))
                # The same page from another origin.
                await page.open("http://127.0.0.1:%d/index.html" % foreign.port)
                await refused(4005, url(now + 203))
            finally:
                foreign.stop()
                await caller.close()

            for code, words in [(4001, "this page's link has none"),
                                (4002, "did not accept the call token"),
                                (4003, "has expired"),
                                (4004, "already been taken by another connection"),
                                (4005, "http://127.0.0.1:%d: that origin is not in its "
                                       "PEERGATE_ALLOWED_ORIGINS" % foreign.port),
                                (4006, "no room for another connection")]:
                self.assertIn(words, messages[code], code)
            self.assertEqual(len(set(messages.values())), 6, messages)
        self.run_page("web_refusals", scenario, device=False, with_token=False,
                      gateway_env=lambda server: {
                          "PEERGATE_MAX_CONNECTIONS": "1",
                          "PEERGATE_ALLOWED_ORIGINS": "http://127.0.0.1:%d" % server.port})

    def test_nothing_listening_certificate_and_no_answer_in_their_own_words(self):
        async def scenario(setup, page, server):
            ns = setup.namespaces
            refused = await page.connect_to("wss://%s:%d/" % (ns.gateway_ip, free_port()), "failed")
            self.assertIn("Nothing is listening at %s:" % ns.gateway_ip, refused)
            self.assertNotIn("certificate", refused)
            self.assertNotIn("resolve", refused)

            # A name nobody has (.invalid never resolves).
            unresolved = await page.connect_to("wss://no-such-host.invalid:8443/", "failed")
            self.assertIn("The name no-such-host.invalid does not resolve", unresolved)
            self.assertNotIn("Nothing is listening", unresolved)

            # The gateway, whose certificate this browser does not know.
            untrusted = await page.connect_to(setup.token_url(), "failed")
            self.assertIn("did not accept the certificate of the gateway at %s:%d"
                          % (ns.gateway_ip, setup.ws_port), untrusted)
            self.assertIn("Open https://%s:%d/ once" % (ns.gateway_ip, setup.ws_port), untrusted)
            self.assertNotIn("Nothing is listening", untrusted)

            # A host whose packets a firewall drops answers nothing at all.
            drop_packets_to(ns.gateway_ns, ns.device_ip)
            silent = await page.connect_to("wss://%s:8443/" % ns.device_ip, "failed", timeout=15)
            self.assertIn("No answer from %s:8443 within 10 seconds" % ns.device_ip, silent)
        self.run_page("web_unreachable", scenario, chromium_class=UntrustingChromium, device=False)

    def test_media_that_cannot_get_through_are_named(self):
        # Without ICE servers the page names the relay it would need; with
        # one, the relay that did not get through either.
        turn = "turn:192.0.2.1:3478?transport=tcp"
        for case, settings, relay_words in [
                ("none", None, "the fallback is a TURN relay that this browser reaches over TCP"),
                ("turn", {"iceServers": [{"urls": turn, "username": "caller",
                                          "credential": "secret"}]},
                 "Nor does it through the TURN relay (%s)" % turn)]:
            with self.subTest(ice_servers=case):
                self.run_page("web_no_media_" + case,
                              lambda setup, page, server: self.check_media_message(
                                  setup, page, relay_words),
                              device=False, settings=settings)

    async def check_call_refused(self, page, words):
        """Clicks Call, which the page refuses for its ICE servers: it says
        `words`, and leaves no peer connection and no microphone."""
        await page.click("call")

        async def refused():
            return await page.evaluate(
                "document.getElementById('message').dataset.kind === 'error'")
        await page.wait_until("the refusal", refused, 10)
        message = await page.message()
        self.assertIn(words, message)
        self.assertEqual(await page.state("call-state"), "idle")
        self.assertTrue(await page.evaluate("peer === null && microphone === null"), message)
        self.assertFalse(await page.evaluate("document.getElementById('call').disabled"))
        return message

    def test_ice_servers_of_a_link_are_taken_only_from_hosts_the_settings_allow(self):
        # A link could otherwise send the browser's addresses to a relay of
        # anyone's choosing; the settings' own servers do not make it so.
        attacker = "turn:198.51.100.9:3478"
        query = "&ice=" + urllib.parse.quote(json.dumps(
            [{"urls": ["stun:relay.example.org", attacker], "username": "u",
              "credential": "p"}]))

        async def scenario(setup, page, server):
            message = await self.check_call_refused(
                page, "this page's link names ICE servers (198.51.100.9) that its "
                      "settings.json does not allow")
            # The gateway closes the connection that started no call; the
            # refusal stays what the page says.
            await page.wait_state("signal-state", "closed", 15)
            self.assertEqual(await page.message(), message)
        self.run_page("web_link_ice", scenario, device=False, link_query=query,
                      settings={"iceServers": [{"urls": "stun:198.18.0.1"}],
                                "linkIceHosts": ["Relay.example.org"]})

    def test_ice_servers_that_cannot_be_used_are_named_and_the_microphone_released(self):
        # (the settings' iceServers, what the page says)
        cases = [
            ([{"urls": [1, 2]}], "the iceServers of settings.json is not a list of"),
            ([{"urls": "stun:198.18.0.1", "credential": 7}],
             "the iceServers of settings.json is not a list of"),
            # The page's check passes them; the browser does not.
            ([{"urls": "turn:198.18.0.1"}],
             "the browser refused the ICE servers of settings.json ("),
            ([{"urls": "<img src=x onerror=window.injected=1>"}],
             "the browser refused the ICE servers of settings.json ("),
        ]

        async def scenario(setup, page, server):
            for servers, words in cases:
                with self.subTest(servers=servers):
                    write_page_settings(server.root, {"iceServers": servers})
                    await self.check_call_refused(page, words)
            self.assertIsNone(await page.evaluate("window.injected"))
        self.run_page("web_bad_ice", scenario, device=False, settings={})

    async def check_media_message(self, setup, page, relay_words):
        ns = setup.namespaces
        # Only the websocket's port is open: no UDP, no other TCP port; the
        # TURN server's address has no route from here.
        drop_packets_to(ns.gateway_ns, ns.gateway_ip, but_tcp_port=setup.ws_port)
        await page.click("call")
        await page.wait_state("call-state", "answered", 10)
        answered = time.monotonic()

        async def media_named():
            return "No audio gets through" in await page.message()
        await page.wait_until("the media message", media_named, 15)
        self.assertGreater(time.monotonic() - answered, 9)
        message = await page.message()
        self.assertRegex(message, r"over UDP between this browser and the gateway's host "
                                  r"%s \(ports? \d+" % re.escape(ns.gateway_ip))
        self.assertRegex(message, r"where UDP is blocked, over TCP \(ports? \d+[^)]*\) "
                                  r"\(ICE-TCP, the gateway's own fallback\)")
        self.assertIn(relay_words, message)
        self.assertEqual(await page.state("ice-state"), "checking")


if __name__ == "__main__":
    DEVICESIM = sys.argv.pop(1)
    unittest.main()
