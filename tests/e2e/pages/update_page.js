// Shared by the update pages: calls the updater as a page library does and
// reports what came back to the fixture at /report.
const report = (facts) => fetch('/report?' + new URLSearchParams(facts)).catch(() => {});
const internals = window.__SHELL_INTERNALS__;
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The release server offers a release only to requests naming one of its variants.
const variant = (name) => [['X-Release-Variant', name]];

// A call's outcome: the answer as JSON text, or the error value.
async function outcome(cmd, args) {
  try {
    return { ok: true, text: JSON.stringify(await internals.invoke(cmd, args)) };
  } catch (error) {
    return { ok: false, text: error };
  }
}

// A channel for onEvent. Messages carry their index; the end marker says how
// many were sent, and the messages are read in that order.
function downloadChannel() {
  const got = [];
  let count = null;
  const id = internals.transformCallback((m) => {
    if (m.end) count = m.index; else got.push(m);
  }, false);
  return {
    channel: { __SHELL_TO_IPC_KEY__: () => '__CHANNEL__:' + id },
    async events() {
      for (let waited = 0; (count === null || got.length < count) && waited < 5000; waited += 50) await delay(50);
      return got.sort((a, b) => a.index - b.index).map((m) => m.message);
    },
  };
}

async function checkFor(name) {
  const answer = await outcome('plugin:updater|check', { headers: variant(name) });
  if (!answer.ok) throw new Error('check ' + name + ': ' + answer.text);
  return JSON.parse(answer.text);
}

// Runs `steps` once the page has loaded and reports its results under `event`.
function runUpdateSteps(event, steps) {
  window.addEventListener('load', async () => {
    try {
      report({ event, results: JSON.stringify(await steps()) });
    } catch (error) {
      report({ event: 'page-error', error: String(error) });
    }
  });
}
