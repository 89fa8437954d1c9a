// The object prototype cannot be changed by the page.
Object.freeze(Object.prototype);
