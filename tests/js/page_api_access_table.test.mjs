// The page API's description covers exactly the commands the shell's
// compiled access table grants, with the permissions that grant them, and
// marks as unavailable exactly the granted commands no family answers.
// PLYX_GRANTED_COMMANDS names the program that prints the table (built with the tests).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { it } from 'node:test';

import { commandsOf, loadDescription } from '../../page-api/scripts/generate.mjs';

function grantedCommands() {
  const program = process.env.PLYX_GRANTED_COMMANDS;
  assert.ok(program, 'PLYX_GRANTED_COMMANDS must name the plyx_granted_commands program');
  return JSON.parse(execFileSync(program, { encoding: 'utf8' }));
}

// Names the commands on which the shell's tables and page-api/commands.json differ.
function stale(what, keys) {
  return `page-api/commands.json is stale: ${what}: ${keys.join(', ')}`;
}

it('the package describes exactly the granted commands, each with its permission', () => {
  const granted = grantedCommands();
  assert.equal(granted.length, 96);
  for (const { command, callers } of granted) {
    assert.deepEqual(callers, [{ local: true, windows: ['main'], webviews: [] }], command);
  }
  const described = commandsOf(loadDescription());
  const byKey = new Map(described.map((c) => [c.key, c.permission]));
  assert.equal(byKey.size, described.length, 'a command is described twice');
  const grantedKeys = new Set(granted.map((g) => g.command));
  const undescribed = [...grantedKeys].filter((key) => !byKey.has(key));
  const ungranted = [...byKey.keys()].filter((key) => !grantedKeys.has(key));
  assert.deepEqual(undescribed, [], stale('granted by the shell but not described', undescribed));
  assert.deepEqual(ungranted, [], stale('described but not granted by the shell', ungranted));
  assert.deepEqual([...byKey.keys()].sort(), granted.map((g) => g.command).sort());
  for (const { command, permission } of granted) assert.equal(byKey.get(command), permission, command);
});

it('the package marks as unavailable exactly the granted commands no family answers', () => {
  const granted = grantedCommands();
  const unanswered = granted.filter((g) => !g.answered).map((g) => g.command);
  assert.ok(unanswered.length > 0 && unanswered.length < granted.length, 'the program reports which commands are answered');
  const byKey = new Map(commandsOf(loadDescription()).map((c) => [c.key, c]));
  const described = granted.filter((g) => byKey.has(g.command));  // the first test names the others
  const markedButAnswered = described.filter((g) => g.answered && byKey.get(g.command).unavailable !== null);
  const unmarked = described.filter((g) => !g.answered && byKey.get(g.command).unavailable === null);
  assert.deepEqual(markedButAnswered.map((g) => g.command), [],
    stale('marked unavailable but answered by a family', markedButAnswered.map((g) => g.command)));
  assert.deepEqual(unmarked.map((g) => g.command), [],
    stale('answered by no family but not marked unavailable', unmarked.map((g) => g.command)));
  // The dispatcher's text: the command is unknown to its family, or no family has that name.
  const familyOf = (key) => key.slice('plugin:'.length, key.indexOf('|'));
  const answeringFamilies = new Set(granted.filter((g) => g.answered).map((g) => familyOf(g.command)));
  for (const key of unanswered.filter((k) => byKey.has(k))) {
    const { name, unavailable } = byKey.get(key);
    const family = familyOf(key);
    const text = answeringFamilies.has(family) ? `Command ${name} not found` : `plugin ${family} not found`;
    assert.equal(unavailable, text, key);
  }
});
