#!/usr/bin/python3
"""Modbus TCP clients built on pymodbus, a client this project did not write, against the gateway.

  pymodbus_clients.py PORT read UNIT...            registers 0..4 of each unit, one line a unit:
                                                   "UNIT ok V0 V1 V2 V3 V4" or "UNIT exception CODE"
  pymodbus_clients.py PORT write UNIT REG VALUE    function 6: "UNIT ok" or "UNIT exception CODE"
  pymodbus_clients.py PORT together N ROUNDS UNIT...
                                                   N clients at once, each reading the measurements and
                                                   the parameters of every unit ROUNDS times; one line a
                                                   client, "client K ok R bad B", and every bad reply
  pymodbus_clients.py PORT from SOURCE UNIT        one read from the local address SOURCE:
                                                   "refused" when the connection is closed at once

Exit status 0 when every reply was right (or, for "from", the client was refused).
"""
import sys
import threading

from pymodbus.client import ModbusTcpClient
from pymodbus.exceptions import ModbusException

HOST = "127.0.0.1"

# The bands the simulated sensor's measurements stay in (registers 0..4), and its factory parameters
# (registers 7..30, rows 1..24; row 23 is -40 as a 16-bit register).
BANDS = [(1500, 3200), (3500, 8000), (400, 1400), (1000, 2600), (1500, 5000)]
PARAMETERS = [10000, 0, 0, 5000, 0, 5000, 0, 0, 10, 0, 2500, 100, 0, 0, 2500, 0, 100,
              2500, 100, 0, 0, 2500, 65536 - 40, 80]


def client(**kwargs):
    c = ModbusTcpClient(HOST, port=PORT, timeout=5, retries=0, **kwargs)
    return c


def describe(response):
    code = getattr(response, "exception_code", None)
    if code is not None:
        return "exception %d" % code
    return "error %s" % response


def read(units):
    c = client()
    if not c.connect():
        print("cannot connect")
        return 1
    failed = 0
    for unit in units:
        r = c.read_holding_registers(0, 5, slave=unit)
        if r.isError():
            print("%d %s" % (unit, describe(r)))
            continue
        print("%d ok %s" % (unit, " ".join(str(v) for v in r.registers)))
        if not all(lo <= v <= hi for v, (lo, hi) in zip(r.registers, BANDS)) or len(r.registers) != 5:
            failed += 1
    c.close()
    return 1 if failed else 0


def write(unit, register, value):
    c = client()
    if not c.connect():
        print("cannot connect")
        return 1
    r = c.write_register(register, value, slave=unit)
    print("%d %s" % (unit, describe(r) if r.isError() else "ok"))
    c.close()
    return 0


def together(count, rounds, units):
    results = [None] * count
    start = threading.Barrier(count)

    def run(k):
        ok, bad = 0, []
        c = client()
        if not c.connect():
            results[k] = (0, ["cannot connect"])
            return
        start.wait()
        for _ in range(rounds):
            for unit in units:
                try:
                    m = c.read_holding_registers(0, 5, slave=unit)
                    p = c.read_holding_registers(7, 24, slave=unit)
                except ModbusException as e:
                    bad.append("unit %d: %s" % (unit, e))
                    continue
                if m.isError() or p.isError():
                    bad.append("unit %d: %s / %s" % (unit, describe(m), describe(p)))
                    continue
                right = (len(m.registers) == 5 and
                         all(lo <= v <= hi for v, (lo, hi) in zip(m.registers, BANDS)) and
                         list(p.registers) == PARAMETERS)
                if right:
                    ok += 1
                else:
                    bad.append("unit %d: %s %s" % (unit, m.registers, p.registers))
        c.close()
        results[k] = (ok, bad)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = 0
    for k, (ok, bad) in enumerate(results):
        print("client %d ok %d bad %d" % (k, ok, len(bad)))
        for b in bad:
            print("  " + b)
        failed += len(bad) + (rounds * len(units) - ok - len(bad))
    return 1 if failed else 0


def from_source(source, unit):
    c = client(source_address=(source, 0))
    if not c.connect():
        print("refused")
        return 0
    try:
        r = c.read_holding_registers(0, 5, slave=unit)
    except ModbusException:
        print("refused")
        return 0
    c.close()
    if r.isError():
        print("refused")
        return 0
    print("served %s" % r.registers)
    return 1


if __name__ == "__main__":
    PORT = int(sys.argv[1])
    mode = sys.argv[2]
    args = [int(a) for a in sys.argv[3:]] if mode != "from" else sys.argv[3:]
    if mode == "read":
        sys.exit(read(args))
    if mode == "write":
        sys.exit(write(*args))
    if mode == "together":
        sys.exit(together(args[0], args[1], args[2:]))
    if mode == "from":
        sys.exit(from_source(args[0], int(args[1])))
    sys.exit(__doc__)
