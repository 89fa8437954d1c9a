// Evaluated for a channel message too large to inline in a script: the page
// fetches the data the shell queued for it, by its id and with the page's
// invoke key, then hands it to the channel's callback with its index. One
// line, as the page's console shows it.
window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': '__SHELL_DATA_ID__' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(__SHELL_CALLBACK_ID__, { message: response, index: __SHELL_INDEX__ })).catch(console.error)
