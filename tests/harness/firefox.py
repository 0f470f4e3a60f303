"""Headless Firefox (Debian's firefox-esr) on the test page.

It runs inside the gateway namespace with a profile of its own: the test CA
in its certificate database, the preferences below in user.js, and the
PulseAudio server of the test as its sound output. Nothing drives it but
the page itself (page/call.js), which makes the call and reports to the
test's page server, as it does in Chromium.
"""

import os
import subprocess

from headless_browser import HeadlessBrowser
from nss_trust import trust_ca
from pulse_audio import PulseAudioServer

FIREFOX = "/usr/bin/firefox-esr"

# What a test run needs that a user's Firefox would ask for or fetch.
PREFERENCES = {
    # A fake microphone (Firefox's own tone), taken without asking.
    "media.navigator.streams.fake": True,
    "media.navigator.permission.disabled": True,
    "media.autoplay.default": 0,
    "media.autoplay.blocking_policy": 0,
    # Host candidates as addresses: nobody answers mDNS in a namespace.
    "media.peerconnection.ice.obfuscate_host_addresses": False,
    # Nothing of its own on the network: the namespace leads nowhere else.
    "app.update.enabled": False,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.newtabpage.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.blockedURIs.enabled": False,
    "browser.topsites.contile.enabled": False,
    "browser.region.update.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "dom.push.connection.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.systemAddon.update.enabled": False,
    "media.gmp-manager.updateEnabled": False,
    "media.gmp-gmpopenh264.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.http.speculative-parallel-limit": 0,
    "network.prefetch-next": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "security.OCSP.enabled": 0,
    "security.remote_settings.crlite_filters.enabled": False,
    "browser.aboutwelcome.enabled": False,
}


def available():
    return os.access(FIREFOX, os.X_OK)


def _pref_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    return '"%s"' % value


class Firefox(HeadlessBrowser):
    """One headless Firefox process inside `ns` (the gateway namespace when
    none is given) that opens `url`, trusting `ca_cert`, with the test's own
    sound output."""

    def __init__(self, namespaces, workdir, ca_cert, ns=None):
        super().__init__(namespaces, workdir, "firefox", ns)
        self.ca_cert = ca_cert
        self.pulse = PulseAudioServer(workdir)

    def _make_profile(self):
        os.makedirs(self.profile, mode=0o700, exist_ok=True)
        with open(os.path.join(self.profile, "user.js"), "w") as out:
            for name, value in PREFERENCES.items():
                out.write('user_pref("%s", %s);\n' % (name, _pref_value(value)))
        trust_ca(self.profile, self.ca_cert)

    def command(self, url):
        self._make_profile()
        # Without a stored microphone permission Firefox offers only the
        # address of its default route, and gathers nothing without one, as
        # on a user's machine; the call's link carries it.
        if self.ns == self.namespaces.gateway_ns:
            subprocess.run(["ip", "-n", self.ns, "route", "replace", "default", "dev",
                            self.namespaces.link], check=True, capture_output=True)
        self.pulse.__enter__()
        return [FIREFOX, "--headless", "--no-remote", "--profile", self.profile, url]

    def environment(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.profile,
               "TMPDIR": self.workdir, "MOZ_HEADLESS": "1", "MOZ_CRASHREPORTER_DISABLE": "1",
               "MOZ_DISABLE_AUTO_SAFE_MODE": "1", "XDG_RUNTIME_DIR": self.workdir}
        env.update(self.pulse.env)
        return env

    def stop(self):
        started = self.process is not None
        super().stop()
        if started:
            self.pulse.__exit__(None, None, None)
