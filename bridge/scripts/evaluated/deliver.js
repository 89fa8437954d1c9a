// Evaluated for every emission: hands the event to the page's delivery
// function, if it has one, with the ids of the listeners it reaches. The name
// goes in single quotes unescaped: the name rule allows no character that
// could end the quote. One line, as the page's console shows it.
(function () { const deliver = window['__internal_unstable_listeners_function_id__']; if (deliver) deliver({event: '__SHELL_EVENT_NAME__', payload: __SHELL_PAYLOAD_JSON__}, [__SHELL_LISTENER_IDS__]); })()
