// The shell's page interface, in the page's own script world of every document, frames included.
//
// Each call travels to the shell as its JSON text (a call that carries files sends their bytes in
// parts ahead of it, see encodeCall), and its answer comes back as the text [id, value], settling
// the call registered under the id. How texts travel is the backend's: its transport, put in below
// where this script is built (the GTK backend's is gtk/js/transport.js), sends a text and hands
// over each answer for this document. The backend tells the shell which document sent a call, by
// means the page cannot tamper with, and the shell judges the call by it.
//
// Everything below works with references to the built-ins taken now, at document start, before
// any of the page's own scripts run: a page that later replaces methods of Map, Promise, JSON,
// Reflect or the DOM can spoil only its own calls.
(function () {
    'use strict';
    const label = __TOVIX_WINDOW_LABEL__;
    const transport = __TOVIX_TRANSPORT__;
    const sendText = transport.send;
    const receiveTexts = transport.receive;

    const uncurry = Function.prototype.bind.bind(Function.prototype.call);
    const Map_ = Map;
    const Promise_ = Promise;
    const Uint32Array_ = Uint32Array;
    const CustomEvent_ = CustomEvent;
    const String_ = String;
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const assign = Object.assign;
    const freeze = Object.freeze;
    const isArray = Array.isArray;
    const warn = uncurry(console.warn);
    const mapGet = uncurry(Map.prototype.get);
    const mapSet = uncurry(Map.prototype.set);
    const mapHas = uncurry(Map.prototype.has);
    const mapDelete = uncurry(Map.prototype.delete);
    const getRandomValues = uncurry(Crypto.prototype.getRandomValues);
    const dispatchEvent = uncurry(EventTarget.prototype.dispatchEvent);
    const theCrypto = crypto;
    const console_ = console;

    const callbacks = new Map_();

    // A document that sets document.domain, even to its own host name, shares its objects with
    // pages of other hosts under that domain, which could then call through this document's
    // interface. Every setting is told to the bridge of the document set, which refuses that
    // document's calls from then on. Every document of the window, also a fresh frame's, gets this
    // setter before any of the page's scripts run, so none is left with the plain one.
    const domain = Object.getOwnPropertyDescriptor(Document.prototype, 'domain');
    if (domain && domain.set) {
        const setDomain = uncurry(domain.set);
        Object.defineProperty(Document.prototype, 'domain', {
            get: domain.get,
            set: function (value) {
                setDomain(this, value);
                dispatchEvent(this, new CustomEvent_('__tovix_domain_set__'));
            },
            enumerable: domain.enumerable,
            configurable: false,
        });
    }

    const isInteger = Number.isInteger;
    const apply = Reflect.apply;
    const Bytes = Uint8Array;
    const toBase64 = Bytes.prototype.toBase64;

    // Pages hand files over as arrays of byte values. As JSON numbers they take up to four
    // characters a byte and most of a save's time, so an array whose every element is an integer
    // from 0 to 255 goes as base64 instead, in parts of 512 KiB of text, one a message, ahead of the
    // call; the call's JSON text holds a placeholder string (a random mark and the array's number)
    // in its place, and the shell puts the same array back (see call_text.h). Any other array stays
    // in the JSON text as it is. Answers what to send, in order: texts, and parts still as bytes.
    const bytesFrom = 64;
    const partBytes = 3 << 17;
    const markOptions = freeze({ alphabet: 'base64url', omitPadding: true });
    const subarray = Bytes.prototype.subarray;
    function encodeCall(message) {
        const texts = [];
        if (typeof toBase64 !== 'function') {
            texts[0] = stringify(message);
            return texts;
        }
        const random = new Bytes(16);
        getRandomValues(theCrypto, random);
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

    // The texts go to the transport in call order. After each part the page's event loop takes a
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
            sendText(text);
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
        const ids = new Uint32Array_(1);
        do {
            getRandomValues(theCrypto, ids);
        } while (ids[0] === 0 || mapHas(callbacks, ids[0]));
        return ids[0];
    }

    // The transport hands every answer of this document's calls here; one the page forges can only
    // settle the page's own calls.
    receiveTexts(function (text) {
        let reply;
        try {
            reply = parse(text);
        } catch (e) {
            return;
        }
        if (!isArray(reply) || reply.length !== 2) return;
        const settle = mapGet(callbacks, reply[0]);
        if (!settle) {
            warn(console_, '[tovix] callback id ' + reply[0] +
                 ' not found in window: the page was reloaded or left while the command ran');
            return;
        }
        settle(reply[1]);
    });

    function call(cmd, args, module) {
        return new Promise_(function (resolve, reject) {
            const callback = randomId();
            mapSet(callbacks, callback, null);
            const error = randomId();
            const forget = function () {
                mapDelete(callbacks, callback);
                mapDelete(callbacks, error);
            };
            mapSet(callbacks, callback, function (value) { forget(); resolve(value); });
            mapSet(callbacks, error, function (value) { forget(); reject(value); });
            let texts;
            try {
                const message = assign({}, args, { cmd: cmd, callback: callback, error: error });
                if (module) message.__tovixModule = module;
                texts = encodeCall(message);
            } catch (e) {
                forget();
                reject(e);
                return;
            }
            send(texts);
        });
    }

    const currentWindow = freeze({
        label: label,
        startDragging: function () { return call('startDragging', { label: label }, 'window'); },
        isFullscreen: function () { return call('isFullscreen', { label: label }, 'window'); },
        setFullscreen: function (fullscreen) {
            return call('setFullscreen', { label: label, fullscreen: !!fullscreen }, 'window');
        },
    });

    window.__TOVIX__ = freeze({
        invoke: function (cmd, args) { return call(String_(cmd), args, null); },
        window: freeze({ getCurrent: function () { return currentWindow; } }),
        shell: freeze({ open: function (url) { return call('open', { url: String_(url) }, 'shell'); } }),
    });
})();
