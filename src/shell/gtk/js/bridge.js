// The command channel's bridge, in a script world of its own and in every frame: the only code
// that can reach the shell's message handler. It forwards the page interface's calls of this
// document, which the page interface's transport (transport.js) sends as events on the document,
// with what the shell judges them by, read here where the page cannot tamper with it: the
// document's address, the origin of the window's top document (empty when this is the top
// document) and the document's domain, marked with "!" once the page has set it. The answer
// settles this document's message only, and goes on to this document's page interface alone, as
// an event its transport listens for; an answer for a document that is gone reaches nobody.
(function () {
    'use strict';
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.tovix;
    if (!channel) return;
    const theDocument = document;
    const isTop = window.top === window;
    // Told by the page interface's document.domain setter; this listener comes before any of the
    // page's own.
    let domainSet = false;
    window.addEventListener('__tovix_domain_set__', function (event) {
        if (event.target === theDocument) domainSet = true;
    }, true);
    document.addEventListener('__tovix_call__', function (event) {
        if (typeof event.detail !== 'string') return;
        let top = '';
        if (!isTop) {
            const ancestors = location.ancestorOrigins;
            top = ancestors && ancestors.length ? ancestors[ancestors.length - 1] : 'null';
        }
        const domain = (domainSet ? '!' : '') + theDocument.domain;
        const header = location.href + '\n' + top + '\n' + domain + '\n';
        channel.postMessage(header + event.detail).then(function (reply) {
            if (typeof reply !== 'string') return;
            theDocument.dispatchEvent(new CustomEvent('__tovix_reply__', { detail: reply }));
        }, function () {});
    }, true);

    // A data: address names no origin, so the shell cannot tell which document starts its
    // download. Clicks on such download links of this document (by the user or by script) are
    // announced first, with this document's origin and the top document's.
    const notices = handlers.tovixDownload;
    if (!notices) return;
    window.addEventListener('click', function (event) {
        const path = event.composedPath();
        for (let i = 0; i < path.length; i++) {
            const node = path[i];
            if (!(node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement)) continue;
            if (!node.hasAttribute('download') || node.href.slice(0, 5) !== 'data:') return;
            let top = '';
            if (!isTop) {
                const ancestors = location.ancestorOrigins;
                top = ancestors && ancestors.length ? ancestors[ancestors.length - 1] : 'null';
            }
            notices.postMessage(JSON.stringify({ url: node.href, origin: location.origin, top: top }));
            return;
        }
    }, true);
})();
