#!/usr/bin/python3
"""A Modbus RTU server built on pymodbus, a slave this project did not write, on one end of a serial line.

  pymodbus_rtu_server.py DEVICE ADDRESS BAUD

Holding registers 0..30 read with function 3: 2345 5678 1234 1850 65436 (the five measurements), then
100 + n for register n but register 29 (parameter row 23), which holds -40. A parameter row r is written
with function 6 at 0x0A00 + r + 6 and read back at r + 6. Other registers give exception 02. Prints
"ready" once it serves, then serves until it is ended.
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

    def __init__(self):
        self.values = [2345, 5678, 1234, 1850, 65436] + [100 + n for n in range(5, REGISTER_COUNT)]
        self.values[29] = 65536 - 40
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
        start = self._register(address)
        return self.values[start:start + count]

    def setValues(self, address, values):
        start = self._register(address)
        self.values[start:start + len(values)] = values


async def serve(device, address, baud):
    store = ModbusSlaveContext(hr=SensorRegisters(), zero_mode=True)
    context = ModbusServerContext(slaves={address: store}, single=False)
    server = await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer, port=device,
                                          baudrate=baud, ignore_missing_slaves=True, defer_start=True)
    await server.start()
    print("ready", flush=True)
    await server.serve_forever()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    logging.basicConfig(level=logging.ERROR)
    asyncio.run(serve(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
