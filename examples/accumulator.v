// An 8-bit accumulator with load, synchronous clear and a "full" flag.
module accumulator (
  input clk,
  input clear,
  input load,
  input [7:0] data,
  output reg [7:0] total,
  output full
);
  wire [7:0] next = load ? data : total + data;

  always @(posedge clk)
    if (clear)
      total <= 8'd0;
    else
      total <= next;

  assign full = total == 8'hff;
endmodule
