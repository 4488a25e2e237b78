// The command channel's bridge, in a script world of its own and in every frame: the only code
// that can reach the shell's message handler. It forwards the page interface's calls of this
// document, which the page interface's transport (transport.js) sends as events on the document,
// with what the shell judges them by, read here where the page cannot tamper with it: the
// document's address, the origin of the window's top document (empty when this is the top
// document), the document's domain, marked with "!" once the page has set it, and an id of its
// own; it also tells the shell when the document goes. The answer settles this document's
// message only, and goes on to this document's page interface alone, as an event its transport
// listens for; an answer for a document that is gone reaches nobody.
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
    // Names this document to the shell for as long as it lives: the byte arrays its calls send
    // ahead in parts are kept for it alone, and let go when it goes.
    const ids = new Uint32Array(4);
    crypto.getRandomValues(ids);
    const documentId = Array.prototype.join.call(ids, '.');
    function head(kind) {
        let top = '';
        if (!isTop) {
            const ancestors = location.ancestorOrigins;
            top = ancestors && ancestors.length ? ancestors[ancestors.length - 1] : 'null';
        }
        const domain = (domainSet ? '!' : '') + theDocument.domain;
        return kind + '\n' + location.href + '\n' + top + '\n' + domain + '\n' + documentId;
    }
    document.addEventListener('__tovix_call__', function (event) {
        const text = event.detail;
        if (typeof text !== 'string') return;
        // A part of a call's byte arrays is told apart here, so that the shell can drop the part of
        // a document it does not admit without reading it.
        const kind = text.charCodeAt(0) === 2 ? 'part' : 'call';
        channel.postMessage([head(kind), text]).then(function (reply) {
            if (typeof reply !== 'string') return;
            theDocument.dispatchEvent(new CustomEvent('__tovix_reply__', { detail: reply }));
        }, function () {});
    }, true);
    // Left or removed (a frame's document too, when its frame goes).
    window.addEventListener('pagehide', function (event) {
        if (!event.isTrusted || event.target !== theDocument) return;
        channel.postMessage([head('gone'), '']).then(null, function () {});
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
