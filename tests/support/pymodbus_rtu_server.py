#!/usr/bin/python3
"""A Modbus RTU server built on pymodbus, a slave this project did not write, on one end of a serial line.

  pymodbus_rtu_server.py DEVICE ADDRESS BAUD [HELD_ROW]

Holding registers 0..30 read with function 3: 2345 5678 1234 1850 65436 (the five measurements), then
100 + n for register n but register 29 (parameter row 23), which holds -40. A parameter row r is written
with function 6 at 0x0A00 + r + 6 and read back at r + 6. Other registers give exception 02. A write is
echoed as it came; parameter row HELD_ROW, when given, keeps its value all the same (a device that takes
a write and holds another value). Prints "ready" once it serves, then serves until it is ended.
"""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext
from pymodbus.datastore.store import BaseModbusDataBlock
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

REGISTER_COUNT = 31
WRITE_BASE = 0x0A00
FIRST_WRITE, LAST_WRITE = WRITE_BASE + 6, WRITE_BASE + REGISTER_COUNT - 1


class SensorRegisters(BaseModbusDataBlock):
    """The registers 0..30, and the write registers that store into the parameters."""

    def __init__(self, held_row=None):
        self.values = [2345, 5678, 1234, 1850, 65436] + [100 + n for n in range(5, REGISTER_COUNT)]
        self.values[29] = 65536 - 40
        self.held_register = None if held_row is None else held_row + 6
        # What each write register was last given: pymodbus echoes a write with what it reads there.
        self.written = {}
        self.address = 0
        self.default_value = 0

    @staticmethod
    def _register(address):
        return address - WRITE_BASE if FIRST_WRITE <= address <= LAST_WRITE else address

    def validate(self, address, count=1):
        if FIRST_WRITE <= address <= LAST_WRITE:
            return count == 1
        return 0 <= address and count >= 1 and address + count <= REGISTER_COUNT

    def getValues(self, address, count=1):
        if FIRST_WRITE <= address <= LAST_WRITE:
            return [self.written.get(address, self.values[self._register(address)])]
        return self.values[address:address + count]

    def setValues(self, address, values):
        if FIRST_WRITE <= address <= LAST_WRITE:
            self.written[address] = values[0]
            if self._register(address) == self.held_register:
                return
        start = self._register(address)
        self.values[start:start + len(values)] = values


async def serve(device, address, baud, held_row):
    store = ModbusSlaveContext(hr=SensorRegisters(held_row), zero_mode=True)
    context = ModbusServerContext(slaves={address: store}, single=False)
    server = await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer, port=device,
                                          baudrate=baud, ignore_missing_slaves=True, defer_start=True)
    await server.start()
    print("ready", flush=True)
    await server.serve_forever()


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    logging.basicConfig(level=logging.ERROR)
    held_row = int(sys.argv[4]) if len(sys.argv) == 5 else None
    asyncio.run(serve(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), held_row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
