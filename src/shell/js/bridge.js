// The command channel's bridge, in a script world of its own: the only code that can reach the
// shell's message handler. It forwards the page interface's calls with the address of this
// document, read here where the page cannot tamper with it.
(function () {
    'use strict';
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.tovix;
    if (!channel) return;
    document.addEventListener('__tovix_call__', function (event) {
        if (typeof event.detail !== 'string') return;
        channel.postMessage(location.href + '\n' + event.detail);
    }, true);
})();
