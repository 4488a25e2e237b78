// The shell's page interface, in the page's own script world of every document.
//
// Calls travel to the shell as a "__tovix_call__" event on the document whose detail is the call's
// JSON text. Only the bridge, which lives in a script world the page cannot reach, can forward them;
// it adds the address of the document, by which the shell judges the call. Replies come back as a
// script that settles the call's promise through window.__TOVIX_CHANNEL__.
(function () {
    'use strict';
    const label = __TOVIX_WINDOW_LABEL__;
    const callbacks = new Map();

    function randomId() {
        const ids = new Uint32Array(1);
        do {
            crypto.getRandomValues(ids);
        } while (ids[0] === 0 || callbacks.has(ids[0]));
        return ids[0];
    }

    Object.defineProperty(window, '__TOVIX_CHANNEL__', {
        value: Object.freeze({
            settle(id, value) {
                const settle = callbacks.get(id);
                if (!settle) return false;
                settle(value);
                return true;
            },
        }),
    });

    function call(cmd, args, module) {
        return new Promise(function (resolve, reject) {
            const callback = randomId();
            callbacks.set(callback, null);
            const error = randomId();
            const forget = function () {
                callbacks.delete(callback);
                callbacks.delete(error);
            };
            callbacks.set(callback, function (value) { forget(); resolve(value); });
            callbacks.set(error, function (value) { forget(); reject(value); });
            const message = Object.assign({}, args, { cmd: cmd, callback: callback, error: error });
            if (module) message.__tovixModule = module;
            let text;
            try {
                text = JSON.stringify(message);
            } catch (e) {
                forget();
                reject(e);
                return;
            }
            document.dispatchEvent(new CustomEvent('__tovix_call__', { detail: text }));
        });
    }

    const currentWindow = Object.freeze({
        label: label,
        startDragging: function () { return call('startDragging', { label: label }, 'window'); },
        isFullscreen: function () { return call('isFullscreen', { label: label }, 'window'); },
        setFullscreen: function (fullscreen) {
            return call('setFullscreen', { label: label, fullscreen: !!fullscreen }, 'window');
        },
    });

    window.__TOVIX__ = Object.freeze({
        invoke: function (cmd, args) { return call(String(cmd), args, null); },
        window: Object.freeze({ getCurrent: function () { return currentWindow; } }),
        shell: Object.freeze({ open: function (url) { return call('open', { url: String(url) }, 'shell'); } }),
    });
})();
