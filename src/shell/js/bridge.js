// The command channel's bridge, in a script world of its own and in every frame: the only code
// that can reach the shell's message handler. It forwards the page interface's calls of this
// document with what the shell judges them by, read here where the page cannot tamper with it:
// the document's address, the origin of the window's top document (empty when this is the top
// document) and the document's domain. The answer settles this document's message only, and goes
// on to this document's page interface alone; an answer for a document that is gone reaches
// nobody.
(function () {
    'use strict';
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.tovix;
    if (!channel) return;
    const theDocument = document;
    const isTop = window.top === window;
    document.addEventListener('__tovix_call__', function (event) {
        if (typeof event.detail !== 'string') return;
        let top = '';
        if (!isTop) {
            const ancestors = location.ancestorOrigins;
            top = ancestors && ancestors.length ? ancestors[ancestors.length - 1] : 'null';
        }
        const header = location.href + '\n' + top + '\n' + theDocument.domain + '\n';
        channel.postMessage(header + event.detail).then(function (reply) {
            if (typeof reply !== 'string') return;
            theDocument.dispatchEvent(new CustomEvent('__tovix_reply__', { detail: reply }));
        }, function () {});
    }, true);
})();
