// The shell's page interface, in the page's own script world of every document, frames included.
//
// Calls travel to the shell as a "__tovix_call__" event on this document whose detail is the call's
// JSON text. Only the bridge, which lives in a script world the page cannot reach, can forward
// them; it adds the address of the document, by which the shell judges the call. The answer comes
// back to the bridge of this document alone, which hands it over as a "__tovix_reply__" event on
// this document: [id, value], settling the call registered under the id.
//
// Everything below works with references to the built-ins taken now, at document start, before
// any of the page's own scripts run: a page that later replaces methods of Map, Promise, JSON,
// Reflect or the DOM can spoil only its own calls.
(function () {
    'use strict';
    const label = __TOVIX_WINDOW_LABEL__;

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
    const addEventListener = uncurry(EventTarget.prototype.addEventListener);
    const eventDetail = uncurry(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
    const stopImmediatePropagation = uncurry(Event.prototype.stopImmediatePropagation);
    const theCrypto = crypto;
    const theDocument = document;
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

    function randomId() {
        const ids = new Uint32Array_(1);
        do {
            getRandomValues(theCrypto, ids);
        } while (ids[0] === 0 || mapHas(callbacks, ids[0]));
        return ids[0];
    }

    // The bridge hands every answer of this document's calls here. Events of that name that the
    // page makes itself can only settle the page's own calls.
    addEventListener(theDocument, '__tovix_reply__', function (event) {
        stopImmediatePropagation(event);
        let reply;
        try {
            reply = parse(eventDetail(event));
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
    }, true);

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
            let text;
            try {
                const message = assign({}, args, { cmd: cmd, callback: callback, error: error });
                if (module) message.__tovixModule = module;
                text = stringify(message);
            } catch (e) {
                forget();
                reject(e);
                return;
            }
            dispatchEvent(theDocument, new CustomEvent_('__tovix_call__', { detail: text }));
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
