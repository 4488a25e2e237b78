// What a page of the window-build tests sees of the window: which page scripts ran, in which
// order, and the window's inner size. Runs from the page's head, so after the injected scripts and
// before the page's own; reports to the test site with image requests, which every origin may make.
(function () {
    'use strict';
    function send(data) {
        new Image().src = 'http://start.tovix.test/__report?data=' + encodeURIComponent(JSON.stringify(data));
    }
    send({
        kind: 'start',
        href: location.href,
        transparentSet: 'dorvWindowTitleTransparent' in window,
        transparent: window.dorvWindowTitleTransparent === true,
        eventScript: typeof getFilenameFromUrl === 'function' && typeof shortcuts === 'object',
        componentReady: typeof showUrlModal,
        api: typeof window.__TOVIX__,
    });
    addEventListener('load', function () {
        function index(list, predicate) {
            for (var i = 0; i < list.length; i++) if (predicate(list[i])) return i;
            return -1;
        }
        var body = document.body.children;
        var styles = document.head.querySelectorAll('style');
        var data = {
            kind: 'loaded',
            href: location.href,
            modals: document.querySelectorAll('#dorvUrlModal').length,
            strips: document.querySelectorAll('#pack-top-dom').length,
            dialogIndex: index(body, function (e) { return !!e.querySelector('#dorvUrlModal'); }),
            stripIndex: index(body, function (e) { return e.id === 'pack-top-dom'; }),
            bodyCount: body.length,
            dialogStyleIndex: index(styles, function (e) { return e.textContent.indexOf('.dorv-modal-container') >= 0; }),
            siteStyleIndex: index(styles, function (e) { return e.textContent.indexOf('.adsbygoogle') >= 0; }),
            styleCount: styles.length,
            width: innerWidth,
            height: innerHeight,
        };
        var frame = document.getElementById('missing');
        if (frame) data.missingTitle = frame.contentDocument ? frame.contentDocument.title : null;
        window.__TOVIX__.invoke('download_file', {}).then(function (v) {
            data.call = {ok: true, value: v};
            send(data);
        }, function (e) {
            data.call = {ok: false, error: String(e)};
            send(data);
        });
    });
})();
