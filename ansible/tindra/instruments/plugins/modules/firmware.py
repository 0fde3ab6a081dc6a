#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 The Tindra developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: firmware
short_description: Install a firmware version into a power sensor or power meter with Tindra
description:
  - Runs Tindra's silent update (C(tindra --json --target-version VERSION -r RESOURCE -f FIRMWARE)) on the managed
    host, for one device that hangs off that host (USB, LAN or a legacy sensor).
  - A device that already runs I(version) is left alone and the task is C(ok); an update that went through is
    C(changed); every other outcome fails the task with the meaning of Tindra's exit status as C(msg).
  - The tool is run with an argument list, never through a shell; no part of I(resource), I(firmware) or
    I(version) is expanded.
  - In check mode only the device's identity is asked (C(*IDN?), through C(tindra --list --json -r RESOURCE
    --target-version VERSION)); nothing is sent to the device, and the task says whether it would update.
  - With C(--diff) the task shows the device's version before and after.
version_added: "1.33.1"
author: The Tindra developers (tindra@example.org)
requirements:
  - tindra 1.33 or later on the managed host, with its driver or VISA library
  - coreutils' timeout on the managed host
options:
  resource:
    description:
      - The device's resource string, as C(tindra --list) shows it, for instance
        C(USB0::0x3E71::0x0123::100001::INSTR) or C(TCPIP0::192.0.2.7::inst0::INSTR).
    type: str
    required: true
  firmware:
    description:
      - Absolute path of the firmware file (C(.qvu), or C(.xla) for a legacy sensor) on the managed host.
      - Used as given, every character part of the name; neither C(~) nor C($VARIABLE) is expanded (use Jinja2
        templating for what varies).
      - When a file I(firmware).sha256 lies beside it, Tindra checks the file against it first.
    type: str
    required: true
  version:
    description:
      - The firmware version the file installs. A device that runs it already is not updated (unless I(force)),
        and after the update the device must report it, or the task fails.
      - Versions are compared as Tindra does, numbers as numbers (C(1.10) is C(01.10)).
    type: str
    required: true
  force:
    description:
      - Update also a device that runs I(version) already.
    type: bool
    default: false
  timeout:
    description:
      - Seconds the whole run may take; then Tindra is stopped (and killed 30 s later) and the task fails.
      - An update takes from about 20 s up to several minutes (the device's flash time and reboot).
    type: int
    default: 600
  executable:
    description:
      - Path of the tindra program on the managed host. By default C(tindra) is looked up on the C(PATH).
    type: path
notes:
  - Tindra also writes each update to its history on the managed host (C(tindra --history)).
  - Run several devices of one host one after another (a loop), and spread hosts with C(serial) and C(forks).
seealso:
  - module: tindra.instruments.instrument_info
'''

EXAMPLES = r'''
- name: Install firmware 1.1.0 into one sensor
  tindra.instruments.firmware:
    resource: USB0::0x3E71::0x0123::100001::INSTR
    firmware: /srv/firmware/XLD-x_1.1.0.qvu
    version: 1.1.0

- name: Update every XLD-33 of the host, one after another
  tindra.instruments.firmware:
    resource: "{{ item.resource }}"
    firmware: /srv/firmware/XLD-x_1.1.0.qvu
    version: 1.1.0
    timeout: 900
  loop: "{{ tindra_instruments | selectattr('model', 'equalto', 'XLD-33') | list }}"
  loop_control:
    label: "{{ item.resource }}"

- name: Install the same version again, the device's report wanted
  tindra.instruments.firmware:
    resource: TCPIP0::192.0.2.7::inst0::INSTR
    firmware: /srv/firmware/XLC2-18_1.1.0.qvu
    version: 1.1.0
    force: true
  register: update

- name: Show the report
  ansible.builtin.debug:
    var: update.report
'''

RETURN = r'''
changed:
  description: Whether the device was updated (in check mode, whether it would be).
  returned: always
  type: bool
version_before:
  description: The version the device reported before the run, or null when it could not be asked.
  returned: always
  type: str
  sample: 1.0.0
version_after:
  description:
    - The version the device reported after its reboot (in check mode, the version it would run).
    - The same as I(version_before) when nothing was sent; null when the device was not asked.
  returned: always
  type: str
  sample: 1.1.0
report:
  description: The device's report of the update, one element per line.
  returned: always
  type: list
  elements: str
  sample: ["Firmware update to version 1.1.0", "Success"]
rc:
  description:
    - Tindra's exit status. C(0) updated; C(17) nothing sent, the device runs I(version) already (C(ok));
      C(255) invalid command line; C(254) no device in charge, or its connection could not be opened;
      C(253) the firmware file does not exist, or does not match its C(.sha256) file;
      C(252) the file does not suit the device; C(251) the update failed, or the device runs another version
      than I(version) afterwards; C(250) the device is locked in its legacy mode; C(249) the device stopped
      answering the legacy-mode check; C(124) and C(137) Tindra did not end within I(timeout).
    - In check mode, the status of the C(--list) run.
  returned: always
  type: int
  sample: 0
return_code:
  description: Tindra's own return code (C(-6) for exit status 250), when the tool said it.
  returned: when Tindra updated or tried to
  type: int
  sample: -6
meaning:
  description: What the exit status means; also the C(msg) of a failed task.
  returned: always
  type: str
  sample: the device is locked in its legacy mode, or answered that check with an unexpected error
device:
  description: The resource as Tindra names the device.
  returned: when Tindra said it
  type: str
skipped_reason:
  description: Why nothing was sent (the device runs the version already).
  returned: when exit status 17 left the device alone
  type: str
stderr:
  description: What Tindra wrote to its standard error.
  returned: failure
  type: str
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tindra.instruments.plugins.module_utils.tindra import (
    json_lines, meaning_of, run_tindra)

# Nothing was sent: the device runs the target version already.
ALREADY_CURRENT = 17


def version_diff(resource, before, after):
    return {'before_header': resource, 'after_header': resource,
            'before': 'version: %s\n' % (before or 'unknown'),
            'after': 'version: %s\n' % (after or 'unknown')}


def first_device(objects):
    for value in objects:
        if 'resource' in value:
            return value
    return None


def last_outcome(objects):
    """The run's last object (phase "end"), or the last one with an exit status."""
    for value in reversed(objects):
        if value.get('phase') == 'end':
            return value
    for value in reversed(objects):
        if 'code' in value:
            return value
    return {}


def check(module, result):
    """Asks the device's identity only, and says whether the run would update it."""
    params = module.params
    # A file that is not there yet is what a check run meets when a task
    # before this one copies it: that task changed nothing in check mode.
    if not os.path.exists(params['firmware']):
        module.warn('the firmware file %s is not on this PC (yet): the update would need it' % params['firmware'])
    elif not os.path.isfile(params['firmware']):
        result.update(rc=253, meaning='the firmware file named with -f is not a file')
        module.fail_json(msg='%s: %s' % (result['meaning'], params['firmware']), **result)
    rc, out, err = run_tindra(module, ['--list', '--json', '--resource=' + params['resource'],
                                       '--target-version=' + params['version']])
    device = first_device(json_lines(out))
    result['rc'] = rc
    if rc != 0 or device is None or 'error' in device:
        meaning = (device or {}).get('error') or meaning_of(rc, params['timeout'])
        result.update(meaning=meaning, stderr=err)
        module.fail_json(msg=meaning, **result)
    if not isinstance(device.get('current'), bool):
        meaning = 'tindra did not compare the versions (no "current" in its answer)'
        result.update(meaning=meaning, stderr=err)
        module.fail_json(msg=meaning, **result)
    before = device.get('version')
    update = params['force'] or not device['current']
    after = params['version'] if update else before
    result.update(changed=update, version_before=before, version_after=after, device=device.get('resource'))
    if update:
        result['meaning'] = 'would install %s (the device runs %s)' % (params['version'], before)
    else:
        result['meaning'] = 'the device runs %s already' % before
    return before, after


def update(module, result):
    """Runs the update; the task fails unless it went through or nothing was needed."""
    params = module.params
    arguments = ['--json', '--target-version=' + params['version'], '--resource=' + params['resource'],
                 '--firmware=' + params['firmware']]
    if params['force']:
        arguments.append('--force')
    rc, out, err = run_tindra(module, arguments)
    outcome = last_outcome(json_lines(out))
    meaning = outcome.get('meaning') if rc not in (124, 137) else None
    result.update(rc=rc, meaning=meaning or meaning_of(rc, params['timeout']),
                  version_before=outcome.get('version_before'), version_after=outcome.get('version_after'),
                  report=outcome.get('report') or [])
    for key in ('return_code', 'device'):
        if key in outcome:
            result[key] = outcome[key]
    if rc == 0:
        result['changed'] = True
    elif rc == ALREADY_CURRENT and outcome.get('skipped') is True:
        result['skipped_reason'] = outcome.get('reason') or result['meaning']
    else:
        result['stderr'] = err
        module.fail_json(msg=result['meaning'], **result)
    return result['version_before'], result['version_after']


def main():
    module = AnsibleModule(
        argument_spec=dict(
            resource=dict(type='str', required=True),
            firmware=dict(type='str', required=True),
            version=dict(type='str', required=True),
            force=dict(type='bool', default=False),
            timeout=dict(type='int', default=600),
            executable=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    for name in ('resource', 'firmware', 'version'):
        if not module.params[name].strip():
            module.fail_json(msg='%s must not be empty' % name)
    # Said outright: Ansible takes a result with an exit status other than 0
    # for a failure unless it says otherwise, and 17 (already current) is none.
    result = dict(changed=False, failed=False, version_before=None, version_after=None, report=[], rc=None,
                  meaning='')
    if module.check_mode:
        before, after = check(module, result)
    else:
        before, after = update(module, result)
    if module._diff:
        result['diff'] = version_diff(module.params['resource'], before, after)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
