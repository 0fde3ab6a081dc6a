#!/usr/bin/python3
"""The collection's modules against a stand-in tindra that records its
arguments and answers what each case gives it: which command line each
task runs, and what Ansible gets back for every exit status.

Usage: modules_test.py COLLECTIONS_DIR (the folder holding ansible_collections)
"""
import json
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv.pop(1) if len(sys.argv) > 1 else os.environ['TINDRA_ANSIBLE_DIR'])

from ansible.module_utils import basic  # noqa: E402
from ansible.module_utils.common.text.converters import to_bytes  # noqa: E402
from ansible_collections.tindra.instruments.plugins.modules import firmware, instrument_info  # noqa: E402

FAKE = r'''#!/usr/bin/python3
import json, os, signal, sys
with open(os.environ["FAKE_TINDRA_ARGS"], "w") as f:
    json.dump(sys.argv[1:], f)
sys.stdout.write(os.environ.get("FAKE_TINDRA_OUT", ""))
sys.stdout.flush()
sys.stderr.write(os.environ.get("FAKE_TINDRA_ERR", ""))
if os.environ.get("FAKE_TINDRA_HANG"):
    signal.pause()
sys.exit(int(os.environ.get("FAKE_TINDRA_RC", "0")))
'''

RESOURCE = 'USB0::0x3E71::0x0123::100001::INSTR'
LOCKED = 'the device is locked in its legacy mode, or answered that check with an unexpected error'


class Ended(Exception):
    def __init__(self, result):
        Exception.__init__(self)
        self.result = result


def exit_json(self, **result):
    # As Ansible reads a result: an exit status other than 0 fails the task
    # unless the result says it did not.
    if 'failed' not in result:
        result['failed'] = result.get('rc') not in (None, 0)
    raise Ended(result)


def fail_json(self, msg, **result):
    raise Ended(dict(result, failed=True, msg=msg))


def lines(*objects):
    return ''.join(json.dumps(o) + '\n' for o in objects)


def end(code, meaning, **fields):
    value = dict(phase='end', percent=100, status='', device=RESOURCE, code=code,
                 return_code=code - 256 if code > 127 else code, meaning=meaning, report=[])
    value.update(fields)
    return value


class ModuleCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix='tindra-ansible-')
        self.addCleanup(self.dir.cleanup)
        self.tindra = os.path.join(self.dir.name, 'tindra')
        with open(self.tindra, 'w') as f:
            f.write(FAKE)
        os.chmod(self.tindra, 0o755)
        self.firmware = os.path.join(self.dir.name, 'XLD-x_1.1.0.qvu')
        open(self.firmware, 'w').close()
        self.args_file = os.path.join(self.dir.name, 'args.json')
        patcher = mock.patch.dict(os.environ, {'FAKE_TINDRA_ARGS': self.args_file})
        patcher.start()
        self.addCleanup(patcher.stop)

    def run_module(self, module, params, out='', rc=0, err='', hang=False, check=False, diff=False):
        os.environ.update(FAKE_TINDRA_OUT=out, FAKE_TINDRA_RC=str(rc), FAKE_TINDRA_ERR=err)
        if hang:
            os.environ['FAKE_TINDRA_HANG'] = '1'
        else:
            os.environ.pop('FAKE_TINDRA_HANG', None)
        if os.path.exists(self.args_file):
            os.remove(self.args_file)
        args = dict(dict(executable=self.tindra), **params)
        args.update(_ansible_check_mode=check, _ansible_diff=diff,
                    _ansible_remote_tmp=self.dir.name, _ansible_keep_remote_files=False)
        basic._ANSIBLE_ARGS = to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': args}))
        with mock.patch.multiple(basic.AnsibleModule, exit_json=exit_json, fail_json=fail_json):
            try:
                module.main()
            except Ended as ended:
                return ended.result
        self.fail('the module ended without a result')

    def tool_arguments(self):
        """What the stand-in was called with, or None when it was not run."""
        if not os.path.exists(self.args_file):
            return None
        with open(self.args_file) as f:
            return json.load(f)

    def update(self, out='', rc=0, diff=False, hang=False, **params):
        params = dict(dict(resource=RESOURCE, firmware=self.firmware, version='1.1.0'), **params)
        return self.run_module(firmware, params, out=out, rc=rc, diff=diff, hang=hang)


class FirmwareUpdate(ModuleCase):
    def test_a_run_that_updated_is_changed_with_both_versions_and_the_report(self):
        out = lines({'phase': 'opening', 'percent': 0, 'device': RESOURCE},
                    end(0, 'the device\'s report contains "Success"', version_before='1.0.0',
                        version_after='1.1.0', target_version='1.1.0',
                        report=['Firmware update to version 1.1.0', 'Success']))
        result = self.update(out, diff=True)
        self.assertFalse(result['failed'], result)
        self.assertTrue(result['changed'])
        self.assertEqual(('1.0.0', '1.1.0', 0, 0), (result['version_before'], result['version_after'],
                                                    result['rc'], result['return_code']))
        self.assertEqual(['Firmware update to version 1.1.0', 'Success'], result['report'])
        self.assertEqual(('version: 1.0.0\n', 'version: 1.1.0\n'),
                         (result['diff']['before'], result['diff']['after']))
        self.assertEqual(['--json', '--target-version=1.1.0', '--resource=' + RESOURCE,
                          '--firmware=' + self.firmware], self.tool_arguments())

    def test_a_device_that_runs_the_version_already_is_ok(self):
        out = lines(end(17, 'no update was started', version_before='1.1.0', version_after=None,
                        skipped=True, reason='the device runs 1.1.0 already'))
        result = self.update(out, rc=17)
        self.assertFalse(result['failed'], result)
        self.assertFalse(result['changed'])
        self.assertEqual('the device runs 1.1.0 already', result['skipped_reason'])

    def test_every_failing_status_fails_with_its_meaning(self):
        # The tool's meaning where it gave one; the table's where it did not.
        rows = [
            (17, lines(end(17, 'no update was started')), 'no update was started'),
            (255, '', 'invalid command line'),
            (254, lines(end(254, 'no device in charge, or its connection could not be opened')),
             'no device in charge, or its connection could not be opened'),
            (253, lines(end(253, 'the checksum in XLD-x_1.1.0.qvu.sha256 does not match the file')),
             'the checksum in XLD-x_1.1.0.qvu.sha256 does not match the file'),
            (253, '', 'the firmware file named with -f does not exist'),
            (252, lines(end(252, 'the file does not suit the device')), 'the file does not suit the device'),
            (251, lines(end(251, 'Update failed: %s still runs 1.0.0' % RESOURCE, version_before='1.0.0',
                            version_after='1.0.0')),
             'Update failed: %s still runs 1.0.0' % RESOURCE),
            (250, lines(end(250, LOCKED)), LOCKED),
            (249, '', 'the device stopped answering the error query of the legacy-mode check'),
            (248, '', 'no display can be opened, so the window cannot start'),
            (1, 'not json\n', 'tindra ended with the unknown exit status 1'),
        ]
        for rc, out, meaning in rows:
            with self.subTest(rc=rc, out=out):
                result = self.update(out, rc=rc)
                self.assertTrue(result['failed'], result)
                self.assertFalse(result['changed'])
                self.assertEqual((meaning, meaning, rc), (result['msg'], result['meaning'], result['rc']))

    def test_a_run_beyond_the_time_out_is_stopped_and_fails(self):
        result = self.update(hang=True, timeout=1)
        self.assertTrue(result['failed'], result)
        self.assertEqual('tindra did not end within 1 s and was stopped', result['msg'])
        self.assertEqual(124, result['rc'])

    def test_resources_and_paths_reach_the_tool_as_one_argument_each_unexpanded(self):
        odd = os.path.join(self.dir.name, 'my "lab"; rm -rf ~ $HOME `id`.qvu')
        open(odd, 'w').close()
        for resource in ['TCPIP0::lab pc; reboot::inst0::INSTR', "USB0::'$HOME'::~::\"x\"::INSTR", '-x a b']:
            with self.subTest(resource=resource):
                self.update(lines(end(0, 'ok')), resource=resource, firmware=odd, force=True)
                self.assertEqual(['--json', '--target-version=1.1.0', '--resource=' + resource,
                                  '--firmware=' + odd, '--force'], self.tool_arguments())

    def test_empty_parameters_and_a_missing_program_fail_before_anything_runs(self):
        for params in [dict(resource=' '), dict(version=''), dict(executable='/nonexistent/tindra'),
                       dict(timeout=0)]:
            with self.subTest(params=params):
                result = self.update(**params)
                self.assertTrue(result['failed'], result)
                self.assertIsNone(self.tool_arguments())


class FirmwareCheckMode(ModuleCase):
    def check(self, answer, rc=0, **params):
        params = dict(dict(resource=RESOURCE, firmware=self.firmware, version='1.1.0'), **params)
        return self.run_module(firmware, params, out=lines(answer), rc=rc, check=True, diff=True)

    def test_only_the_identity_is_asked_and_the_answer_says_whether_it_would_update(self):
        device = dict(resource=RESOURCE, connection='USB', family='XLD', model='XLD-33', serial='100001',
                      identity='Quendel&Vastrom,XLD-33,100001,1.0.0', target_version='1.1.0')
        rows = [  # version, current, force -> changed, version after
            ('1.0.0', False, False, True, '1.1.0'),
            ('1.1.0', True, False, False, '1.1.0'),
            ('01.1', True, False, False, '01.1'),
            ('1.1.0', True, True, True, '1.1.0'),
        ]
        for version, current, force, changed, after in rows:
            with self.subTest(version=version, force=force):
                result = self.check(dict(device, version=version, current=current), force=force)
                self.assertFalse(result['failed'], result)
                self.assertEqual((changed, version, after),
                                 (result['changed'], result['version_before'], result['version_after']))
                self.assertEqual(('version: %s\n' % version, 'version: %s\n' % after),
                                 (result['diff']['before'], result['diff']['after']))
                self.assertEqual(['--list', '--json', '--resource=' + RESOURCE, '--target-version=1.1.0'],
                                 self.tool_arguments())

    def test_a_device_that_cannot_be_asked_fails_with_the_tools_text(self):
        result = self.check(dict(resource=RESOURCE, error='could not open the connection'), rc=254)
        self.assertTrue(result['failed'], result)
        self.assertEqual('could not open the connection', result['msg'])

    def test_a_firmware_file_not_copied_yet_is_warned_about_and_a_folder_fails(self):
        # A check run of a playbook whose copy task comes first: the file is not there.
        device = dict(resource=RESOURCE, model='XLD-33', version='1.0.0', current=False)
        with mock.patch.object(basic.AnsibleModule, 'warn') as warn:
            result = self.check(device, firmware=os.path.join(self.dir.name, 'gone.qvu'))
        self.assertFalse(result['failed'], result)
        self.assertTrue(result['changed'])
        self.assertIn('gone.qvu is not on this PC', warn.call_args[0][0])
        self.assertIsNotNone(self.tool_arguments(), 'the device is still asked')

        result = self.check(device, firmware=self.dir.name)
        self.assertTrue(result['failed'], result)
        self.assertEqual(253, result['rc'])
        self.assertIn('is not a file', result['msg'])
        self.assertIsNone(self.tool_arguments())


class InstrumentInfo(ModuleCase):
    def test_the_scan_becomes_facts_and_network_adds_the_option(self):
        devices = [dict(resource=RESOURCE, connection='USB', family='XLD', model='XLD-33', serial='100001',
                        version='1.0.0', identity='Quendel&Vastrom,XLD-33,100001,1.0.0'),
                   dict(resource='TCPIP0::198.18.3.20::inst0::INSTR', connection='LAN', family='XLC2',
                        model='XLC2-18', serial='7', version='2.0', identity='Quendel&Vastrom,XLC2-18,7,2.0')]
        for network, expected in [(False, ['--list', '--json']), (True, ['--list', '--json', '--network'])]:
            with self.subTest(network=network):
                result = self.run_module(instrument_info, dict(network=network),
                                         out='a stray line\n' + lines(*devices) + '{"broken\n')
                self.assertFalse(result['failed'], result)
                self.assertFalse(result['changed'])
                self.assertEqual(devices, result['instruments'])
                self.assertEqual(devices, result['ansible_facts']['tindra_instruments'])
                self.assertEqual(expected, self.tool_arguments())

    def test_a_failed_scan_fails_with_its_meaning(self):
        result = self.run_module(instrument_info, {}, rc=255, err='Unknown option --list')
        self.assertTrue(result['failed'], result)
        self.assertEqual('invalid command line', result['msg'])
        self.assertEqual('Unknown option --list', result['stderr'])


if __name__ == '__main__':
    unittest.main()
