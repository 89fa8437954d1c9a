// The page API's description covers exactly the commands the shell's
// compiled access table grants, with the permissions that grant them.
// PLYX_GRANTED_COMMANDS names the program that prints the table (built with the tests).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { it } from 'node:test';

import { commandsOf, loadDescription } from '../../page-api/scripts/generate.mjs';

it('the package describes exactly the granted commands, each with its permission', () => {
  const program = process.env.PLYX_GRANTED_COMMANDS;
  assert.ok(program, 'PLYX_GRANTED_COMMANDS must name the plyx_granted_commands program');
  const granted = JSON.parse(execFileSync(program, { encoding: 'utf8' }));
  assert.equal(granted.length, 96);
  for (const { command, callers } of granted) {
    assert.deepEqual(callers, [{ local: true, windows: ['main'], webviews: [] }], command);
  }
  const described = commandsOf(loadDescription());
  const byKey = new Map(described.map((c) => [c.key, c.permission]));
  assert.equal(byKey.size, described.length, 'a command is described twice');
  assert.deepEqual([...byKey.keys()].sort(), granted.map((g) => g.command).sort());
  for (const { command, permission } of granted) assert.equal(byKey.get(command), permission, command);
});
