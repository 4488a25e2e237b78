// The page interface's transport in the GTK backend, placed into the page interface's script
// where it is built, so it runs with it at document start, before any of the page's own scripts.
// A call text goes out as a "__tovix_call__" event on this document, which only the bridge
// (bridge.js, in a script world of its own) forwards to the shell; the bridge hands each answer
// back as a "__tovix_reply__" event on this document. Events of that name that the page makes
// itself can only settle the page's own calls.
//
// The built-ins are taken now: a page that later replaces them can spoil only its own calls.
(function () {
    'use strict';
    const uncurry = Function.prototype.bind.bind(Function.prototype.call);
    const CustomEvent_ = CustomEvent;
    const dispatchEvent = uncurry(EventTarget.prototype.dispatchEvent);
    const addEventListener = uncurry(EventTarget.prototype.addEventListener);
    const eventDetail = uncurry(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
    const stopImmediatePropagation = uncurry(Event.prototype.stopImmediatePropagation);
    const theDocument = document;
    return {
        send: function (text) {
            dispatchEvent(theDocument, new CustomEvent_('__tovix_call__', { detail: text }));
        },
        // Hands every answer's text to receive.
        receive: function (receive) {
            addEventListener(theDocument, '__tovix_reply__', function (event) {
                stopImmediatePropagation(event);
                let text;
                try {
                    text = eventDetail(event);
                } catch (e) {
                    return;
                }
                receive(text);
            }, true);
        },
    };
})()
