#!/usr/bin/python3
"""An independent mDNS peer for the namespace tests: python3-zeroconf (not
Avahi) announces two services of an instrument at ADDRESS, a raw SCPI socket
and a HiSLIP server, prints "announced" and stays until it is ended.
Usage: zc_peer.py ADDRESS"""
import signal
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf


def main():
    address = sys.argv[1]
    zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
    packed = socket.inet_aton(address)
    infos = [
        ServiceInfo("_scpi-raw._tcp.local.", "Peer Meter PX-1._scpi-raw._tcp.local.",
                    addresses=[packed], port=5025, server="zcpeer.local."),
        ServiceInfo("_hislip._tcp.local.", "Peer Meter PX-1._hislip._tcp.local.",
                    addresses=[packed], port=4880, server="zcpeer.local."),
    ]
    for info in infos:
        zc.register_service(info)
    print("announced", flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    zc.unregister_all_services()
    zc.close()


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
