#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 The Tindra developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: instrument_info
short_description: List the power sensors and power meters that hang off a host, with Tindra
description:
  - Runs C(tindra --list --json) on the managed host and returns every supported device it finds, with its
    connection, model, serial number and firmware version.
  - The list is returned as C(instruments) and as the fact C(tindra_instruments), so later tasks and plays can
    pick devices by model or version.
  - Only the devices' identities are asked (C(*IDN?)); the task never changes anything.
version_added: "1.33.1"
author: The Tindra developers (tindra@example.org)
requirements:
  - tindra 1.33 or later on the managed host, with its driver or VISA library
  - coreutils' timeout on the managed host
options:
  network:
    description:
      - Also find devices on the host's networks (C(tindra --list --network)), the VISA library's discovery
        by broadcast and mDNS.
    type: bool
    default: false
  timeout:
    description:
      - Seconds the scan may take; then Tindra is stopped and the task fails.
    type: int
    default: 120
  executable:
    description:
      - Path of the tindra program on the managed host. By default C(tindra) is looked up on the C(PATH).
    type: path
notes:
  - Supports check mode; it changes nothing either way.
seealso:
  - module: tindra.instruments.firmware
'''

EXAMPLES = r'''
- name: What hangs off each host
  tindra.instruments.instrument_info:

- name: Including the instruments on the network
  tindra.instruments.instrument_info:
    network: true
  register: found

- name: The XLD-33 sensors that do not run 1.1.0 yet
  ansible.builtin.debug:
    msg: "{{ tindra_instruments | selectattr('model', 'equalto', 'XLD-33')
             | rejectattr('version', 'equalto', '1.1.0') | map(attribute='resource') | list }}"
'''

RETURN = r'''
instruments:
  description: One element per device found, in the order of the scan.
  returned: always
  type: list
  elements: dict
  contains:
    resource:
      description: The resource string to give the firmware module.
      type: str
      sample: "USB0::0x3E71::0x0123::100001::INSTR"
    connection:
      description: How the device is reached, as the window names it, one of "USB", "LAN (VISA)", "VISA" and "Legacy".
      type: str
      sample: USB
    family:
      description: The device's family.
      type: str
      sample: XLD
    model:
      description: The device's model.
      type: str
      sample: XLD-33
    serial:
      description: The serial number.
      type: str
      sample: "100001"
    version:
      description: The firmware version the device runs.
      type: str
      sample: 1.0.0
    identity:
      description: The device's whole answer to C(*IDN?).
      type: str
ansible_facts:
  description: The same list as the fact C(tindra_instruments).
  returned: always
  type: dict
  contains:
    tindra_instruments:
      description: The list of I(instruments).
      type: list
      elements: dict
rc:
  description: Tindra's exit status (0 when the scan ran, also when it found nothing).
  returned: always
  type: int
  sample: 0
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tindra.instruments.plugins.module_utils.tindra import (
    json_lines, meaning_of, run_tindra)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            network=dict(type='bool', default=False),
            timeout=dict(type='int', default=120),
            executable=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    arguments = ['--list', '--json']
    if module.params['network']:
        arguments.append('--network')
    rc, out, err = run_tindra(module, arguments)
    if rc != 0:
        module.fail_json(msg=meaning_of(rc, module.params['timeout']), rc=rc, stderr=err)
    instruments = [value for value in json_lines(out) if 'resource' in value]
    module.exit_json(changed=False, rc=rc, instruments=instruments,
                     ansible_facts=dict(tindra_instruments=instruments))


if __name__ == '__main__':
    main()
