# -*- coding: utf-8 -*-
# What the collection's modules share: running tindra on the managed host and
# reading its JSON lines.
# Copyright 2026 The Tindra developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

# What each exit status of tindra means, as the shell sees it. The tool's
# last JSON line says the same; this table speaks when that line is missing
# (the tool could not start, was stopped, or is older).
EXIT_MEANINGS = {
    0: 'the device\'s report contains "Success"',
    17: 'no update was started',
    255: 'invalid command line',
    254: 'no device in charge, or its connection could not be opened',
    253: 'the firmware file named with -f does not exist',
    252: 'the device\'s report contains "match": the file does not suit the device',
    251: 'the update failed: an unusable firmware file, a failed transfer, an error right after the transfer, '
         'no report, or a report without "Success"',
    250: 'the device is locked in its legacy mode, or answered that check with an unexpected error',
    249: 'the device stopped answering the error query of the legacy-mode check',
    248: 'no display can be opened, so the window cannot start',
}

# coreutils' timeout: 124 when the program ended on the first signal, 137
# when it had to be killed.
TIMED_OUT = (124, 137)

# After the time-out, the program gets this long to end before it is killed.
KILL_AFTER_S = 30


def meaning_of(rc, timeout=None):
    """The meaning of exit status RC; TIMEOUT (seconds) names the limit that stopped it."""
    if rc in TIMED_OUT and timeout is not None:
        return 'tindra did not end within %d s and was stopped' % timeout
    if rc in EXIT_MEANINGS:
        return EXIT_MEANINGS[rc]
    if rc < 0:
        return 'tindra was ended by signal %d' % -rc
    return 'tindra ended with the unknown exit status %d' % rc


def json_lines(text):
    """The JSON objects of TEXT, one a line; other lines are passed over."""
    objects = []
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith('{'):
            continue
        try:
            value = json.loads(line)
        except ValueError:
            continue
        if isinstance(value, dict):
            objects.append(value)
    return objects


def run_tindra(module, arguments):
    """Runs tindra with ARGUMENTS (a list, each element one argument) under
    the module's time-out; returns (rc, stdout, stderr).

    No shell and no expansion: a resource or path with blanks, quotes, ';',
    '$' or '~' reaches the tool as the one argument it was given.
    """
    program = module.params.get('executable') or module.get_bin_path('tindra', required=True)
    if not (os.path.isfile(program) and os.access(program, os.X_OK)):
        module.fail_json(msg='%s is not an executable file' % program)
    timeout = module.params['timeout']
    if timeout <= 0:
        module.fail_json(msg='timeout must be a number of seconds above 0, not %d' % timeout)
    limiter = module.get_bin_path('timeout', required=True)
    command = [limiter, '--kill-after=%d' % KILL_AFTER_S, str(timeout), program] + list(arguments)
    return module.run_command(command, expand_user_and_vars=False)
