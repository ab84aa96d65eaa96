#!/usr/bin/env python3
"""The floor of a poll round through ser2net: the round's exchanges made by a minimal client that is not
ours (plain sockets and file descriptors, one select() loop, no Qt, no gensio), through ser2net against
the same client on the local pseudo-terminals. What ser2net and its extra process cost a round on this
machine, whatever the poller does.

A round: 4 networks at once, each 20 sensors one after the other, each sensor its battery ("D0?") and its
temperature ("A0?"), every command waited for up to its "OK". ser2net serves the controllers as
bench_network does (telnet(rfc2217),tcp(nodelay), chardelay false); the client speaks bare Telnet to it
(it answers no option: ser2net keeps the device at 9600n81) and reads the local lines raw.

    python3 bench/network_floor.py build/bin/kelvarn-sim [rounds]

Rounds go local and through ser2net in turn. Prints the median round each way, their ratio and
difference, and the CPU per round of each process (the client, ser2net, kelvarn-sim), from
/proc/PID/task/*/schedstat.
"""
import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import tty

NETWORKS = 4
SENSORS = 20
IAC, SB, SE = 255, 250, 240


def cpu_ms(pid):
    """CPU time used so far by every thread of `pid`, in ms."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e6


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Line:
    """One controller's line: a file descriptor, and what came on it not yet taken."""

    def __init__(self, fd, telnet):
        self.fd = fd
        self.telnet = telnet
        self.pending = b""
        self.state = 0  # Telnet: 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB

    def strip(self, data):
        if not self.telnet:
            return data
        out = bytearray()
        for b in data:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                self.state = 0 if b == IAC else 3 if b == SB else 2 if b >= 251 else 0
                if b == IAC:
                    out.append(b)
            elif self.state == 2:
                self.state = 0
            elif self.state == 3:
                self.state = 4 if b == IAC else 3
            else:
                self.state = 0 if b == SE else 3
        return bytes(out)


def commands():
    for uid in range(1, SENSORS + 1):
        for req in (b"D0?", b"A0?"):
            yield b"AT#I%03d" % uid + req + b"\r"


def one_round(lines):
    """Every network at once, each command after the last one's OK; the wall time in ms."""
    work = {line.fd: (line, commands()) for line in lines}
    t0 = time.perf_counter()
    for line, cmds in work.values():
        os.write(line.fd, next(cmds))
    while work:
        ready, _, _ = select.select(list(work), [], [], 10)
        if not ready:
            raise RuntimeError("a controller did not answer")
        for fd in ready:
            line, cmds = work[fd]
            line.pending += line.strip(os.read(fd, 4096))
            if b"OK\r\n" not in line.pending and b"SORRY" not in line.pending:
                continue
            line.pending = b""
            nxt = next(cmds, None)
            if nxt is None:
                del work[fd]
            else:
                os.write(fd, nxt)
    return (time.perf_counter() - t0) * 1000


def measure(kinds, rounds, pids):
    """Rounds of each kind of line in turn, so that the machine's load falls on both alike: the median
    round of each, and its CPU per round for each process."""
    times = {kind: [] for kind in kinds}
    used = {kind: dict.fromkeys(pids, 0.0) for kind in kinds}
    for _ in range(rounds):
        for kind, lines in kinds.items():
            before = {name: cpu_ms(pid) for name, pid in pids.items()}
            times[kind].append(one_round(lines))
            for name, pid in pids.items():
                used[kind][name] += (cpu_ms(pid) - before[name]) / rounds
    return {kind: statistics.median(t) for kind, t in times.items()}, used


def main():
    sim_program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    with tempfile.TemporaryDirectory() as folder:
        ports = os.path.join(folder, "ports")
        os.mkdir(ports)
        args = [sim_program, "--ports", ports]
        # COM1 to COM4 read here, COM6 to COM9 served by ser2net.
        for n in range(NETWORKS):
            args += ["--controller", f"{n + 1}:0{17 + n}", "--controller", f"{n + 6}:0{17 + n}"]
        for uid in range(1, SENSORS + 1):
            args += ["--sensor", f"{uid}:0:2457"]
        sim = subprocess.Popen(args, stdout=subprocess.DEVNULL, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        server = None
        try:
            for _ in range(500):
                if os.path.exists(os.path.join(ports, f"COM{NETWORKS + 5}")):
                    break
                time.sleep(0.01)
            yaml = ""
            tcp_ports = []
            for n in range(NETWORKS):
                device = os.path.realpath(os.path.join(ports, f"COM{n + 6}"))
                port = free_port()
                tcp_ports.append(port)
                yaml += (f"connection: &c{n}\n  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,{port}\n"
                         f"  connector: serialdev,{device},9600n81,local\n  options:\n    chardelay: false\n")
            config = os.path.join(folder, "ser2net.yaml")
            with open(config, "w") as f:
                f.write(yaml)
            server = subprocess.Popen(["ser2net", "-n", "-c", config], stdout=subprocess.DEVNULL)
            remote = []
            for port in tcp_ports:
                for _ in range(1000):
                    try:
                        s = socket.create_connection(("127.0.0.1", port))
                        break
                    except ConnectionRefusedError:
                        time.sleep(0.01)
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                remote.append((s, Line(s.fileno(), True)))
            local = []
            for n in range(NETWORKS):
                fd = os.open(os.path.join(ports, f"COM{n + 1}"), os.O_RDWR | os.O_NOCTTY)
                tty.setraw(fd)
                local.append(Line(fd, False))
            time.sleep(0.2)  # ser2net's Telnet greeting, read before the first round
            for _, line in remote:
                while select.select([line.fd], [], [], 0.05)[0]:
                    line.strip(os.read(line.fd, 4096))
            pids = {"client": os.getpid(), "ser2net": server.pid, "kelvarn-sim": sim.pid}
            one_round(local)  # warm up both ways
            one_round([line for _, line in remote])
            ms, cpu = measure({"local": local, "remote": [line for _, line in remote]}, rounds, pids)
            print(f"minimal client, round of {NETWORKS} x {SENSORS} sensors x 2 commands (median of {rounds})")
            print(f"  local pseudo-terminals:   {ms['local']:8.1f} ms")
            print(f"  through ser2net:          {ms['remote']:8.1f} ms")
            print(f"  ratio:                    {ms['remote'] / ms['local']:8.2f} x")
            print(f"  added per round:          {ms['remote'] - ms['local']:8.1f} ms")
            for name in pids:
                print(f"  CPU per round, {name:12s} local {cpu['local'][name]:6.2f} ms, "
                      f"through ser2net {cpu['remote'][name]:6.2f} ms")
            for s, _ in remote:
                s.close()
            for line in local:
                os.close(line.fd)
        finally:
            if server:
                server.send_signal(signal.SIGTERM)
                server.wait()
            sim.send_signal(signal.SIGTERM)
            sim.wait()


if __name__ == "__main__":
    main()
