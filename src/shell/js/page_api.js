// The shell's page interface, in the page's own script world of every document.
//
// Calls travel to the shell as a "__tovix_call__" event on the document whose detail is the call's
// JSON text (a call that carries files sends their bytes in parts ahead of it, see encodeCall).
// Only the bridge, which lives in a script world the page cannot reach, can forward them;
// it adds the address of the document, by which the shell judges the call. Replies come back as a
// script that settles the call's promise through window.__TOVIX_CHANNEL__.
(function () {
    'use strict';
    const label = __TOVIX_WINDOW_LABEL__;
    const callbacks = new Map();
    const stringify = JSON.stringify;
    const isArray = Array.isArray;
    const isInteger = Number.isInteger;
    const apply = Reflect.apply;
    const Bytes = Uint8Array;
    const toBase64 = Bytes.prototype.toBase64;
    const getRandomValues = crypto.getRandomValues;

    // Pages hand files over as arrays of byte values. As JSON numbers they take up to four
    // characters a byte and most of a save's time, so an array whose every element is an integer
    // from 0 to 255 goes as base64 instead, in parts of 512 KiB of text, one a message, ahead of the
    // call; the call's JSON text holds a placeholder string (a random mark and the array's number)
    // in its place, and the shell puts the same array back (see call_text.h). Any other array stays
    // in the JSON text as it is. Answers what to send, in order: texts, and parts still as bytes.
    const bytesFrom = 64;
    const partBytes = 3 << 17;
    const markOptions = Object.freeze({ alphabet: 'base64url', omitPadding: true });
    const subarray = Bytes.prototype.subarray;
    function encodeCall(message) {
        const texts = [];
        if (typeof toBase64 !== 'function') {
            texts[0] = stringify(message);
            return texts;
        }
        const random = new Bytes(16);
        apply(getRandomValues, crypto, [random]);
        const mark = 'b' + apply(toBase64, random, [markOptions]) + '.';
        let count = 0;
        const text = stringify(message, function (key, value) {
            if (!isArray(value) || value.length < bytesFrom) return value;
            const length = value.length;
            const bytes = new Bytes(length);
            for (let i = 0; i < length; i++) {
                const v = value[i];
                // -0 and 1.0 are the integers 0 and 1 to JSON too.
                if (typeof v !== 'number' || !isInteger(v) || v < 0 || v > 255) return value;
                bytes[i] = v;
            }
            // Each part is written out when its turn comes (see sendQueued).
            const head = '\u0002' + mark + '\n' + count + '\n' + length + '\n';
            for (let offset = 0; offset < length; offset += partBytes) {
                texts[texts.length] = { head: head, bytes: apply(subarray, bytes, [offset, offset + partBytes]) };
            }
            return mark + count++;
        });
        texts[texts.length] = count === 0 ? text : '\u0001' + mark + '\n' + text;
        return texts;
    }

    // The texts go to the bridge in call order. After each part the page's event loop takes a
    // turn before the next, which spaces the parts out so that the program's main loop, which
    // reads each as it comes, is never held up for long; a part's base64 is written in that turn.
    const later = setTimeout;
    const queue = [];
    let queued = 0;
    let sent = 0;
    let spacing = false;
    function send(texts) {
        for (let i = 0; i < texts.length; i++) queue[queued++] = texts[i];
        if (!spacing) sendQueued();
    }
    function sendQueued() {
        spacing = false;
        while (sent < queued) {
            const item = queue[sent];
            queue[sent++] = undefined;
            const part = typeof item === 'object' && item !== null;
            const text = part ? item.head + apply(toBase64, item.bytes, []) : item;
            document.dispatchEvent(new CustomEvent('__tovix_call__', { detail: text }));
            if (part && sent < queued) {
                spacing = true;
                apply(later, window, [sendQueued, 0]);
                return;
            }
        }
        queued = sent = 0;
        queue.length = 0;
    }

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
            let texts;
            try {
                texts = encodeCall(message);
            } catch (e) {
                forget();
                reject(e);
                return;
            }
            send(texts);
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
